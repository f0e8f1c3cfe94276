// `vortim --export csv|json` and `vortim --import FILE`: the records of
// db.fil handed to other tools, and rows from them taken in. The caller
// holds the drive's lock.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "host/files/files.h"

namespace vortim {

enum class ExportFormat { Csv, Json };

struct ExchangeAnswer {
  int exitStatus = 0;
  std::string standardOutput;  // import: how many records were added
  std::string standardError;
};

// Every record of c:\wtools\db.fil of the drive C at `driveFolder`, in file
// order, read as the dialogues read them, handed to `out` a block at a
// time. A damaged file (one that the dialogues refuse) is refused before
// anything goes to `out`; a record that does not read, where the dialogues
// stop, ends the export there with a refusal. Changes nothing.
ExchangeAnswer exportRecords(FileSystem& files, const std::string& driveFolder, ExportFormat format,
                             const std::function<void(std::string_view)>& out);

// The rows of the CSV that `input` reads (named `inputName` in refusals),
// added behind the records of db.fil as create would write them. Any row
// that create could not store whole refuses the whole file, each such row
// said as "NAME:LINE: reason"; otherwise db.fil is replaced whole.
ExchangeAnswer importRecords(FileSystem& files, const std::string& driveFolder, std::FILE* input,
                             const std::string& inputName);

}  // namespace vortim
