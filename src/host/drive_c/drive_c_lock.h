// One run per drive C: an exclusive lock on a file in its wtools folder, from
// start-up to the end of the run, dropped by the system when the process
// ends, however it ends.
#pragma once

#include <string>

#include "host/descriptors/result.h"
#include "host/descriptors/unique_fd.h"

namespace vortim {

// The lock file, in wtools.
inline constexpr const char* kDriveCLockName = ".vortim.lock";

class DriveCLock {
 public:
  // Dropping it releases the lock.
  DriveCLock() = default;

  // Takes the lock of the drive C held open as `driveFd` (named
  // `driveFolder` in messages), making the lock file (mode 0600) if needed
  // and writing this process's id into it. Refuses when the run must not go
  // on: another run holds the lock (named by its process id), or the lock
  // file cannot be used. Without a wtools folder nothing is
  // locked or made: the run stops with "Path not found".
  // REQUIRES: no lock held yet.
  Allowed<> take(int driveFd, const std::string& driveFolder);

  // take of the drive C at `driveFolder`, opened for it.
  Allowed<> take(const std::string& driveFolder);

  // Holds the lock that the run which started this process holds through
  // the inherited `lockFd` (taken over), after making sure that it is the
  // lock file of the drive C held open as `driveFd` and that it is locked
  // through `lockFd`; refuses otherwise.
  // REQUIRES: no lock held yet.
  Allowed<> adopt(int driveFd, int lockFd);

  // After a take refused because another process holds the lock: its
  // process id as it wrote it, 0 when unknown.
  long heldBy() const { return heldBy_; }

  bool held() const { return fd_.valid(); }
  // The lock file's descriptor, which holds the lock; -1 when not held. A
  // child given it keeps the drive locked until it ends, whoever ends first.
  int descriptor() const { return fd_.get(); }

 private:
  UniqueFd fd_;  // closed with it: the system then drops the lock
  long heldBy_ = 0;
};

}  // namespace vortim
