/*
 * Runs the start-up steps for drive C in order: prepare, check trust, lock, clean up. A
 * preparation failure is only noted in start.problem, while a refusal skips the steps after it.
 */
#include "host/drive_c_start.h"

#include "host/drive_c_leftovers.h"
#include "host/drive_c_setup.h"
#include "host/drive_c_trust.h"

namespace vortim {

DriveCStart startDriveC(const std::string& driveFolder, const std::string& interpreter,
                        std::span<const std::string_view> replacedFiles) {
  DriveCStart start;
  if (driveFolder.empty()) {
    start.refusal =
        "there is no place for drive C: HOME is not set; set VORTIM_DRIVE_C (or HOME) to "
        "a folder of yours";
    return start;
  }
  start.problem = prepareDriveC(driveFolder, interpreter);
  start.refusal = distrustOfDriveC(driveFolder, runningUser());
  if (start.refusal.empty()) start.refusal = start.lock.take(driveFolder);
  // An empty refusal alone is not enough, since take also returns empty without locking when
  // wtools is missing.
  if (start.refusal.empty() && start.lock.held()) {
    removeLeftoverTemporaries(driveFolder, replacedFiles);
  }
  return start;
}

}  // namespace vortim
