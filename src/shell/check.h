// `vortim --check`: says, line by line, what in db.fil the program would not
// take or would change when it rewrites the file. Changes nothing.
#pragma once

#include <string>

#include "host/files/files.h"

namespace vortim {

struct CheckAnswer {
  int exitStatus;  // 0 when the file is sound (or not there yet), 1 otherwise
  std::string standardOutput;
  std::string standardError;
};

// Reads c:\wtools\db.fil of the drive C at `driveFolder` through `files`,
// only reading. The caller holds the drive's lock.
CheckAnswer checkDatabase(FileSystem& files, const std::string& driveFolder);

}  // namespace vortim
