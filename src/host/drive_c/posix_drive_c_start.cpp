/*
 * Opens drive C and takes its lock, from a path or from two descriptors handed over in an
 * environment variable. Any refusal ends up in start.allowed, and the lock is tried only after the
 * folder has passed its check.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/drive_c/drive_c_held.h"
#include "host/drive_c/drive_c_start.h"
#include "host/drive_c/drive_c_trust.h"

namespace vortim {

DriveCStart holdExistingDriveC(const std::string& driveFolder) {
  DriveCStart start;
  Allowed<HeldDriveC> opened = openDriveC(driveFolder, runningUser());
  if (!opened) {
    start.allowed = opened.error();
    return start;
  }
  start.drive = std::move(*opened);
  // A successful open may still hold no folder; then no lock is tried.
  if (start.drive.held()) start.allowed = start.lock.take(start.drive.descriptor(), driveFolder);
  return start;
}

DriveCStart holdDriveCForInterpreter(const std::string& driveFolder) {
  DriveCStart start;
  int driveFd = -1, lockFd = -1;
  const char* handed = std::getenv(kInheritedDriveVariable);
  // Both numbers must parse and be non-negative: "5 6" gives driveFd 5 and lockFd 6, while "5"
  // alone converts one number and falls through to opening by path.
  if (handed != nullptr && std::sscanf(handed, "%d %d", &driveFd, &lockFd) == 2 && driveFd >= 0 &&
      lockFd >= 0) {
    ::unsetenv(kInheritedDriveVariable);
    ::fcntl(driveFd, F_SETFD, FD_CLOEXEC);
    start.drive = HeldDriveC(driveFolder, driveFd);
    start.allowed = checkDriveC(driveFd, driveFolder, runningUser());
    if (start.allowed) start.allowed = start.lock.adopt(driveFd, lockFd);
    return start;
  }
  Allowed<HeldDriveC> opened = openDriveC(driveFolder, runningUser());
  if (!opened) {
    start.allowed = opened.error();
    return start;
  }
  start.drive = std::move(*opened);
  if (!start.drive.held()) return start;
  start.allowed = start.lock.take(start.drive.descriptor(), driveFolder);
  // The run that started this one holds the drive for it.
  if (!start.allowed && start.lock.heldBy() == static_cast<long>(::getppid())) {
    // Success here does not mean that start.lock has the lock: take failed, and the parent keeps
    // it.
    start.allowed = Allowed<>();
  }
  return start;
}

}  // namespace vortim
