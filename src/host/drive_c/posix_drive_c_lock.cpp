#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/descriptors/posix_beneath.h"
#include "host/drive_c/drive_c_lock.h"
#include "host/paths/drive_c.h"

namespace vortim {

namespace {

std::string lockPath(const std::string& driveFolder) {
  return driveFolder + (driveFolder.ends_with('/') ? "" : "/") + kDataFolder + "/" +
         kDriveCLockName;
}

std::string cannotLock(const std::string& driveFolder, const std::string& why) {
  return "cannot lock drive C against a second run: " + lockPath(driveFolder) + ": " + why;
}

// The process id that the holder wrote, or empty when none is there yet.
std::string holderOf(int fd) {
  char text[32];
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string digits;
  for (ssize_t i = 0; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    digits += text[i];
  }
  return digits;
}

}  // namespace

std::string DriveCLock::take(const std::string& driveFolder) {
  UniqueFd drive(::open(driveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!drive.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return cannotLock(driveFolder, std::strerror(errno));
  }
  return take(drive.get(), driveFolder);
}

std::string DriveCLock::take(int driveFd, const std::string& driveFolder) {
  if (driveFd < 0) return {};
  UniqueFd wtools(openBeneath(driveFd, kDataFolder, O_PATH | O_DIRECTORY));
  if (!wtools.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return cannotLock(driveFolder, std::strerror(errno));
  }
  // O_NOFOLLOW: the lock file is a file of our own, never a symlink to one.
  UniqueFd file(openBeneath(wtools.get(), kDriveCLockName,
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (!file.valid()) return cannotLock(driveFolder, std::strerror(errno));
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return cannotLock(driveFolder, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return cannotLock(driveFolder, "not a regular file");

  int result;
  do {
    result = ::flock(file.get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (errno != EWOULDBLOCK) return cannotLock(driveFolder, std::strerror(errno));
    std::string holder = holderOf(file.get());
    heldBy_ = holder.empty() || holder.size() > 9 ? 0 : std::stol(holder);
    return "the database in " + driveFolder + (driveFolder.ends_with('/') ? "" : "/") +
           kDataFolder + " is in use by another run of the program" +
           (holder.empty() ? std::string() : " (process " + holder + ")") + "; end that run first";
  }
  // Only for the message above: the lock itself is the kernel's.
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(file.get(), 0) == 0) {
    [[maybe_unused]] ssize_t written = ::pwrite(file.get(), pid.data(), pid.size(), 0);
  }
  fd_ = std::move(file);
  return {};
}

std::string DriveCLock::adopt(int driveFd, int lockFd) {
  std::string lockName = std::string(kDataFolder) + "/" + kDriveCLockName;
  UniqueFd file(openBeneath(driveFd, lockName, O_PATH | O_NOFOLLOW));
  struct stat named, inherited;
  if (!file.valid() || ::fstat(file.get(), &named) != 0 || ::fstat(lockFd, &inherited) != 0 ||
      !S_ISREG(inherited.st_mode) || named.st_dev != inherited.st_dev ||
      named.st_ino != inherited.st_ino) {
    return "the lock handed over is not the lock file of drive C";
  }
  // The same open file as the holder's: this only succeeds while it is ours.
  int result;
  do {
    result = ::flock(lockFd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return "the lock handed over is not held";
  ::fcntl(lockFd, F_SETFD, FD_CLOEXEC);
  fd_.reset(lockFd);
  return {};
}

}  // namespace vortim
