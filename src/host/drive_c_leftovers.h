// What a run killed while replacing a data file leaves behind.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vortim {

// Removes, beside each of `replacedFiles` (drive paths such as
// c:\wtools\db.fil) on the drive C at `driveFolder`, the regular files named
// as its temporaries (temporaryNameMatches); symlinks and everything else
// stay. REQUIRES: the drive's lock is held, so that no running replacement
// loses its file.
void removeLeftoverTemporaries(const std::string& driveFolder,
                               std::span<const std::string_view> replacedFiles);

}  // namespace vortim
