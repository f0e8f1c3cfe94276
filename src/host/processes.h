// Child processes and the environment they inherit.
#pragma once

#include <string>
#include <vector>

namespace vortim {

enum class StartResult { Ran, OutOfMemory, CannotStart };

struct RunResult {
  StartResult start = StartResult::Ran;
  // When it ran: its exit status, 128 + n when signal n ended it, 0 when
  // the status could not be learnt.
  int exitStatus = 0;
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

class PosixProcessRunner final : public ProcessRunner {
 public:
  RunResult run(const std::string& hostPath, const std::string& commandTail) override;
};

class PosixEnvironment final : public Environment {
 public:
  std::vector<std::string> entries() override;
};

}  // namespace vortim
