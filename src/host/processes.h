// Child processes and the environment they inherit.
#pragma once

#include <string>
#include <vector>

namespace vortim {

enum class StartResult { Ran, OutOfMemory, CannotStart };

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts the program at `hostPath` with `commandTail` as its one argument,
  // the process environment, standard streams and current folder, and waits
  // until it has ended. Its exit status is not reported.
  virtual StartResult run(const std::string& hostPath, const std::string& commandTail) = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  // The entries "NAME=value" in their order.
  virtual std::vector<std::string> entries() = 0;
};

class PosixProcessRunner final : public ProcessRunner {
 public:
  StartResult run(const std::string& hostPath, const std::string& commandTail) override;
};

class PosixEnvironment final : public Environment {
 public:
  std::vector<std::string> entries() override;
};

}  // namespace vortim
