// One run per drive C: an exclusive lock on a file in its wtools folder, from
// start-up to the end of the run, dropped by the system when the process
// ends, however it ends.
#pragma once

#include <string>

namespace vortim {

// The lock file, in wtools.
inline constexpr const char* kDriveCLockName = ".vortim.lock";

class DriveCLock {
 public:
  DriveCLock() = default;
  DriveCLock(DriveCLock&& other) noexcept;
  DriveCLock& operator=(DriveCLock&& other) noexcept;
  DriveCLock(const DriveCLock&) = delete;
  DriveCLock& operator=(const DriveCLock&) = delete;
  // Releases the lock.
  ~DriveCLock();

  // Takes the lock of the drive C at `driveFolder`, making the lock file
  // (mode 0600) if needed and writing this process's id into it. Returns why
  // the run must not go on (another run holds the lock, named by its process
  // id; the lock file cannot be used), empty otherwise. Without a wtools
  // folder nothing is locked or made: the run stops with "Path not found".
  // REQUIRES: no lock held yet.
  std::string take(const std::string& driveFolder);

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vortim
