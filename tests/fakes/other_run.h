// Another run of the program on a drive C, for the tests of the lock that
// keeps one run per drive: what a second run is told, and a first run
// held in a child process of its own until it is killed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/drive_c/drive_c_lock.h"

namespace vortim {

// What a run is refused with while the run `holder` holds `drive`.
inline std::string inUseBy(const std::string& drive, pid_t holder) {
  return "the database in " + drive + "/wtools is in use by another run of the program (process " +
         std::to_string(holder) + "); end that run first";
}

// A child process that takes the lock of `drive` and holds it until it is
// killed (at the latest when this ends).
class OtherRun {
 public:
  explicit OtherRun(const std::string& drive) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      DriveCLock lock;
      char ok = lock.take(drive).ok() && lock.held() ? 'y' : 'n';
      [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    tookLock_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;
  ~OtherRun() { kill(); }

  pid_t pid() const { return pid_; }
  bool tookLock() const { return tookLock_; }
  // Ends it as a kill does, with no chance to let go of anything itself.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool tookLock_ = false;
};

}  // namespace vortim
