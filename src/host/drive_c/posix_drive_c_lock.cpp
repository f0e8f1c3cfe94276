/*
 * Locks a drive by flock on a file in its data folder, reached step by step through checked
 * descriptors. A run either takes the lock itself or adopts a descriptor inherited from the run
 * that started it; both end with the locked descriptor in fd_, whose closing gives up this
 * process's hold. The process id in the file only serves the refusal message and heldBy().
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/drive_c/drive_c_lock.h"
#include "host/drive_c/drive_c_trust.h"
#include "host/paths/drive_c.h"

namespace vortim {

namespace {

// For messages only; "/d" and "/d/" both give one slash before the data folder.
std::string lockPath(const std::string& driveFolder) {
  return driveFolder + (driveFolder.ends_with('/') ? "" : "/") + kDataFolder + "/" +
         kDriveCLockName;
}

Refusal cannotLock(const std::string& driveFolder, const std::string& why,
                   const std::string& fix = {}) {
  return Refusal{"cannot lock drive C against a second run", lockPath(driveFolder) + ": " + why,
                 fix};
}

Refusal cannotLock(const std::string& driveFolder, const TrustedOpen& opened) {
  if (!opened.refusal) return cannotLock(driveFolder, std::strerror(opened.error));
  return cannotLock(driveFolder, opened.refusal->reason, opened.refusal->fix);
}

// The process id that the holder wrote, or empty when none is there yet.
std::string holderOf(int fd) {
  // Reads from offset 0 whatever the file position and stops at the first non-digit, so "1234\n"
  // gives "1234". A failed read gives n = -1, which skips the loop and leaves the result empty.
  char text[32];
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string digits;
  for (ssize_t i = 0; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    digits += text[i];
  }
  return digits;
}

}  // namespace

Allowed<> DriveCLock::take(const std::string& driveFolder) {
  TrustedOpen drive = openTrusted(-1, "", driveFolder, TrustedKind::Folder, O_PATH,
                                  TrustRule{runningUser(), false});
  if (!drive.ok()) {
    // Success without a lock: callers tell it from a taken one by held().
    if (!drive.refusal && (drive.error == ENOENT || drive.error == ENOTDIR)) return {};
    return cannotLock(driveFolder, drive);
  }
  return take(drive.fd.get(), driveFolder);
}

Allowed<> DriveCLock::take(int driveFd, const std::string& driveFolder) {
  if (driveFd < 0) return {};
  const TrustRule rule{runningUser(), false};
  TrustedOpen wtools =
      openTrusted(driveFd, driveFolder, kDataFolder, TrustedKind::Folder, O_PATH, rule);
  if (!wtools.ok()) {
    if (!wtools.refusal && (wtools.error == ENOENT || wtools.error == ENOTDIR)) return {};
    return cannotLock(driveFolder, wtools);
  }
  // Written to and cut: a file of the user's own, with one name.
  TrustedOpen opened =
      openTrusted(wtools.fd.get(), wtools.path, kDriveCLockName, TrustedKind::DataFile,
                  O_RDWR | O_CREAT | O_NONBLOCK, rule, 0600);
  if (!opened.ok()) {
    if (opened.error == EPERM && !opened.refusal) {
      return cannotLock(driveFolder, "not a regular file");
    }
    return cannotLock(driveFolder, opened);
  }
  // The file was opened without O_TRUNC, because until the lock is won its text is the holder's
  // id, read below for the message.
  UniqueFd file = std::move(opened.fd);

  int result;
  do {
    result = ::flock(file.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // Only EWOULDBLOCK means that another open file holds the lock; other errors say nothing about
    // a second run.
    if (errno != EWOULDBLOCK) return cannotLock(driveFolder, std::strerror(errno));
    std::string holder = holderOf(file.get());
    // Nine digits at most fit even a 32-bit long, so std::stol cannot throw; longer text counts as
    // unknown here, though the message still shows it.
    heldBy_ = holder.empty() || holder.size() > 9 ? 0 : std::stol(holder);
    return Refusal{"",
                   "the database in " + driveFolder + (driveFolder.ends_with('/') ? "" : "/") +
                       kDataFolder + " is in use by another run of the program" +
                       (holder.empty() ? std::string() : " (process " + holder + ")"),
                   "end that run first"};
  }
  // Only for the message above: the lock itself is the kernel's.
  std::string pid = std::to_string(::getpid()) + "\n";
  // A run refused between the cut and the write reads an empty file and names no process. Failures
  // are ignored, since the lock is already held.
  if (::ftruncate(file.get(), 0) == 0) {
    [[maybe_unused]] ssize_t written = ::pwrite(file.get(), pid.data(), pid.size(), 0);
  }
  fd_ = std::move(file);
  return {};
}

Allowed<> DriveCLock::adopt(int driveFd, int lockFd) {
  std::string lockName = std::string(kDataFolder) + "/" + kDriveCLockName;
  TrustedOpen file = openTrusted(driveFd, ".", lockName, TrustedKind::DataFile, O_PATH,
                                 TrustRule{runningUser(), false});
  struct stat named, inherited;
  // Device and inode together identify the file, so a descriptor of a lock file since replaced
  // under the same name is refused.
  if (!file.ok() || ::fstat(file.fd.get(), &named) != 0 || ::fstat(lockFd, &inherited) != 0 ||
      !S_ISREG(inherited.st_mode) || named.st_dev != inherited.st_dev ||
      named.st_ino != inherited.st_ino) {
    return Refusal{"", "the lock handed over is not the lock file of drive C", ""};
  }
  // The same open file as the holder's: this only succeeds while it is ours.
  int result;
  // flock belongs to the open file, not the process: repeating it through an inherited descriptor
  // succeeds, while a lock held through a separate open gives EWOULDBLOCK.
  do {
    result = ::flock(lockFd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return Refusal{"", "the lock handed over is not held", ""};
  ::fcntl(lockFd, F_SETFD, FD_CLOEXEC);
  // Ownership passes only here; after either refusal above, lockFd is still open and the caller's.
  fd_.reset(lockFd);
  return {};
}

}  // namespace vortim
