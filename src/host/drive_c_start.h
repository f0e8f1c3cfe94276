// What start-up does with drive C, before the terminal is touched.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/drive_c_lock.h"

namespace vortim {

struct DriveCStart {
  std::string refusal;  // not empty: the run must not begin, for this reason
  std::string problem;  // not empty: drive C could not be prepared; the run goes on
  DriveCLock lock;      // held while this lives
};

// Prepares drive C at `driveFolder` if missing (copying `interpreter`),
// refuses one that is not to be trusted or that another run holds, locks it
// for this run and removes the temporaries of `replacedFiles` that a killed
// run left in it (removeLeftoverTemporaries). An empty `driveFolder` (no
// place for drive C) is refused.
DriveCStart startDriveC(const std::string& driveFolder, const std::string& interpreter,
                        std::span<const std::string_view> replacedFiles);

}  // namespace vortim
