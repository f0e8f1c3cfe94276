// `vortim --check`: says, line by line, what in db.fil the program would not
// take or would change when it rewrites the file. Changes nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/files/files.h"

namespace vortim {

struct CheckAnswer {
  int exitStatus;  // 0 when the file is sound (or not there yet), 1 otherwise
  std::string standardError;
};

// Reads c:\wtools\db.fil of the drive C at `driveFolder` through `files`,
// only reading, a block at a time, and hands `out` each line of the report
// ("PATH:LINE: message", PATH the file's host path) as soon as it is
// known, the summary last. The caller holds the drive's lock.
CheckAnswer checkDatabase(FileSystem& files, const std::string& driveFolder,
                          const std::function<void(std::string_view)>& out);

}  // namespace vortim
