// Child processes and the environment they inherit.
#pragma once

#include <string>
#include <vector>

#include "host/descriptors/unique_fd.h"

namespace vortim {

// Refused: the program is there but is not to be trusted; nothing ran.
enum class StartResult { Ran, OutOfMemory, CannotStart, Refused };

// The exit status with which the drive's own command interpreter says that
// a command's target was replaced but the sync of its folder failed: the
// target holds the change already, though a power cut may still take it
// back. Its other failures (status 1) all come before the target changed.
inline constexpr int kExitChangedThenFailed = 3;

struct RunResult {
  StartResult start = StartResult::Ran;
  // When it ran: its exit status, 128 + n when signal n ended it, 0 when
  // the status could not be learnt.
  int exitStatus = 0;
  // When refused: why, with the fix, for the operator.
  std::string refusal;
  // When it did not start: the system's reason (an errno value).
  int error = 0;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts the program at `hostPath` with `commandTail` as its one argument,
  // the process environment, standard streams and current folder, and
  // default signal dispositions, and waits until it has ended.
  virtual RunResult run(const std::string& hostPath, const std::string& commandTail) = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  // The entries "NAME=value" in their order.
  virtual std::vector<std::string> entries() = 0;
};

// Runs programs of the drive C held open: the program at a host path beneath
// it is opened through the held folder, trusted as COMMAND.COM is (or
// refused), and started from what was checked, never by its name. This
// program's own interpreter (isPlacedInterpreter) is handed the held folder
// and the drive's lock, so the drive stays locked until it ends, even when
// the run is killed first; any other program gets neither and ends with
// the run.
class PosixProcessRunner final : public ProcessRunner {
 public:
  // `driveFd` (a duplicate is kept) is the drive C named `driveFolder`, -1
  // when there is none; `lockFd`, borrowed, holds its lock, -1 when not held.
  PosixProcessRunner(std::string driveFolder, int driveFd, int lockFd);
  PosixProcessRunner(const PosixProcessRunner&) = delete;
  PosixProcessRunner& operator=(const PosixProcessRunner&) = delete;
  RunResult run(const std::string& hostPath, const std::string& commandTail) override;

 private:
  std::string driveFolder_;
  UniqueFd drive_;
  int lock_ = -1;  // borrowed
};

class PosixEnvironment final : public Environment {
 public:
  std::vector<std::string> entries() override;
};

}  // namespace vortim
