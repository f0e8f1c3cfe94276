/*
 * Opens the drive C folder, runs the trust checks on it and takes its lock, so that later work can
 * go through a held descriptor. openDriveC opens and checks; holdExistingDriveC adds the lock;
 * holdDriveCForInterpreter first looks for descriptors handed down through the environment.
 * Problems come back as text in refusal. A missing folder gives an empty refusal and no held
 * drive, so an empty refusal alone does not mean success.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/drive_c_held.h"
#include "host/drive_c_start.h"
#include "host/drive_c_trust.h"
#include "host/processes.h"
#include "host/unique_fd.h"

namespace vortim {

OpenedDriveC openDriveC(const std::string& driveFolder, std::uint32_t owner) {
  OpenedDriveC opened;
  TrustedOpen drive =
      openTrusted(-1, "", driveFolder, TrustedKind::Folder, O_PATH, TrustRule{owner, false});
  if (!drive.ok()) {
    const std::string refusing = "refusing to use drive C: ";
    if (!drive.refusal.empty()) {
      opened.refusal = refusing + drive.refusal;
    } else if (drive.error == ENOENT && !drive.danglingVia.empty()) {
      opened.refusal = refusing + drive.danglingVia +
                       " is a symlink to a folder that does not exist, which someone else " +
                       "could make; make that folder yourself (mode 0700) or remove the symlink";
    } else if (drive.error == ENOTDIR) {
      opened.refusal = refusing + drive.path +
                       " is not a folder; move it away or set VORTIM_DRIVE_C to a folder of " +
                       "yours";
    } else if (drive.error != ENOENT) {
      opened.refusal =
          refusing + "cannot examine " + driveFolder + ": " + std::strerror(drive.error);
    }
    // A plain ENOENT arrives here with no refusal set. A dangling symlink gives ENOENT too, which
    // is why its branch is tested earlier.
    return opened;
  }
  opened.refusal = distrustOfDriveC(drive.fd.get(), driveFolder, owner);
  // release() gives the descriptor up to HeldDriveC; after a refusal it stays with the local drive
  // object instead.
  if (opened.refusal.empty()) opened.drive = HeldDriveC(driveFolder, drive.fd.release());
  return opened;
}

DriveCStart holdExistingDriveC(const std::string& driveFolder) {
  DriveCStart start;
  OpenedDriveC opened = openDriveC(driveFolder, runningUser());
  start.refusal = opened.refusal;
  start.drive = std::move(opened.drive);
  if (start.refusal.empty() && start.drive.held()) {
    start.refusal = start.lock.take(start.drive.descriptor(), driveFolder);
  }
  return start;
}

DriveCStart holdDriveCForInterpreter(const std::string& driveFolder) {
  DriveCStart start;
  int driveFd = -1, lockFd = -1;
  const char* handed = std::getenv(kInheritedDriveVariable);
  // Both numbers must parse and be non-negative: "7 9" gives drive 7 and lock 9, while "7" or "-1
  // 9" falls through to opening the folder by name.
  if (handed != nullptr && std::sscanf(handed, "%d %d", &driveFd, &lockFd) == 2 && driveFd >= 0 &&
      lockFd >= 0) {
    ::unsetenv(kInheritedDriveVariable);
    ::fcntl(driveFd, F_SETFD, FD_CLOEXEC);
    start.drive = HeldDriveC(driveFolder, driveFd);
    // A descriptor handed down gets the same check as a fresh one, and its lock is adopted only
    // after that passes.
    start.refusal = distrustOfDriveC(driveFd, driveFolder, runningUser());
    if (start.refusal.empty()) start.refusal = start.lock.adopt(driveFd, lockFd);
    return start;
  }
  OpenedDriveC opened = openDriveC(driveFolder, runningUser());
  start.refusal = opened.refusal;
  start.drive = std::move(opened.drive);
  if (!start.refusal.empty() || !start.drive.held()) return start;
  start.refusal = start.lock.take(start.drive.descriptor(), driveFolder);
  // The run that started this one holds the drive for it.
  if (!start.refusal.empty() && start.lock.heldBy() == static_cast<long>(::getppid())) {
    // The start then counts as successful although take() reported a refusal.
    start.refusal.clear();
  }
  return start;
}

}  // namespace vortim
