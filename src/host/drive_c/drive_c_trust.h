// Whether drive C and what it holds may be used, and the program it runs:
// the trust rule (descriptors/posix_trusted_open.h) applied to drive C.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/descriptors/posix_trusted_open.h"
#include "host/descriptors/result.h"
#include "host/descriptors/unique_fd.h"

namespace vortim {

// Whether the drive C held open as `driveFd` (named `driveFolder` in
// messages) may be used, or why not, with the fix. The folder itself
// is held to the rule's end (it must be the operator's), and so are wtools
// and COMMAND.COM in it where they exist. Only looks.
Allowed<> checkDriveC(int driveFd, const std::string& driveFolder, std::uint32_t owner);

// checkDriveC of the folder at `driveFolder`, walked to by the rule.
// A missing folder passes: the run's own "Path not found" tells of it.
Allowed<> checkDriveC(const std::string& driveFolder, std::uint32_t owner);

struct TrustedProgram {
  UniqueFd fd;                     // the checked program, to be run from this descriptor
  bool missing = false;            // no program there (fd -1, no refusal): it cannot be started
  std::optional<Refusal> refusal;  // it must not run, for this reason (fd -1)
};

// Opens the program at `relative` beneath the drive C held as `driveFd` for
// running it, by the rule for `owner`.
TrustedProgram openTrustedProgram(int driveFd, const std::string& driveFolder,
                                  const std::string& relative, std::uint32_t owner);

}  // namespace vortim
