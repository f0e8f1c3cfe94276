// What start-up does with drive C, before the terminal is touched.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/descriptors/result.h"
#include "host/drive_c/drive_c_held.h"
#include "host/drive_c/drive_c_lock.h"

namespace vortim {

struct DriveCStart {
  Allowed<> allowed;     // refused: the run must not begin, for this reason
  HostStatus refreshed;  // failed: the interpreter was not refreshed; the run goes on
  HeldDriveC drive;      // the drive the run uses; not held when there is none
  DriveCLock lock;       // held while this lives
};

// Prepares drive C at `driveFolder` if missing (copying `interpreter`, and
// laying down `database`, a drive-letter path in wtools, empty) and
// refuses the run when that fails, opens it once and refuses it when it is
// not to be trusted or another run
// holds it, locks it for this run, removes the temporaries of
// `replacedFiles` that a killed run left in it (removeLeftoverTemporaries)
// and refreshes its interpreter from `interpreter` when it is an earlier
// copy of this program's. An empty `driveFolder` (no place for drive C) is
// refused.
DriveCStart startDriveC(const std::string& driveFolder, const std::string& interpreter,
                        std::string_view database, std::span<const std::string_view> replacedFiles);

// For a run that only reads: the drive C at `driveFolder` opened once and
// checked as startDriveC does, and locked, with nothing prepared, removed
// or refreshed. No drive held (and no refusal) when it is missing.
DriveCStart holdExistingDriveC(const std::string& driveFolder);

// For this program's interpreter: the drive C and the lock that the run
// which started it handed over (kInheritedDriveVariable, removed from the
// environment), checked; without them, the drive C at `driveFolder`
// opened and checked here and its lock taken, unless the process that
// started this one holds it. `refreshed` stays ok.
DriveCStart holdDriveCForInterpreter(const std::string& driveFolder);

}  // namespace vortim
