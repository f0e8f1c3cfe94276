// Fakes of the host's streams, processes and environment, and a fixture
// that wires a whole program to them.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "fakes/fake_files.h"
#include "fakes/fake_terminal.h"
#include "fakes/faulty_files.h"
#include "fakes/stopping_channels.h"
#include "host/processes/processes.h"
#include "host/processes/standard_streams.h"
#include "ops/program.h"
#include "runtime/stops.h"
#include "store/channels.h"
#include "store/record.h"

namespace vortim {

// The site that a test's own call to a stopping operation names: any one
// will do where the address in a report is not what the test is about.
inline constexpr Site kTestSite = Site::ClearScratchOpen;

class FakeStreams final : public StandardStreams {
 public:
  bool inputConsole = true;
  bool outputConsole = true;
  std::string written;

  bool inputIsConsole() override { return inputConsole; }
  bool outputIsConsole() override { return outputConsole; }
  void writeOutput(std::string_view bytes) override { written += bytes; }
};

class FakeProcessRunner final : public ProcessRunner {
 public:
  struct Run {
    std::string hostPath;
    std::string commandTail;
  };
  std::vector<Run> runs;
  StartResult result = StartResult::Ran;
  // Why, when `result` is Refused.
  std::string refusal;
  // The exit status of each run that starts, in turn; 0 past the end.
  std::vector<int> exitStatuses;
  // Called for each run that starts, e.g. to act as the interpreter.
  std::function<void(const Run&)> onRun;

  RunResult run(const std::string& hostPath, const std::string& commandTail) override {
    runs.push_back({hostPath, commandTail});
    if (result != StartResult::Ran) {
      return {result, 0, refusal, result == StartResult::OutOfMemory ? ENOMEM : ENOENT};
    }
    if (onRun) onRun(runs.back());
    std::size_t started = ++started_;
    return {result, started <= exitStatuses.size() ? exitStatuses[started - 1] : 0, {}};
  }

 private:
  std::size_t started_ = 0;
};

class FakeEnvironment final : public Environment {
 public:
  std::vector<std::string> list;
  std::vector<std::string> entries() override { return list; }
};

// A program on fake hardware. Construct, script keys, call run(), inspect.
// Drive C starts with its wtools folder, as the installer leaves it.
struct FakeMachine {
  FakeMachine();

  FakeClock clock;
  FakeTerminal terminal{clock};
  FakeStreams streams;
  FakeProcessRunner processes;
  FakeEnvironment environment;
  Console console{terminal, clock};
  std::string driveFolder = "/drive_c";
  FakeFileSystem files;
  // Failures on demand over `files`.
  FaultyFileSystem faults{files};
  // The files the channels use when set before their first use (a wrapper,
  // or the real files under `driveFolder`); `faults` otherwise.
  FileSystem* fileSystem = nullptr;
  PersonRecord record{};

  // Built on first use, so that a test can set up the streams first.
  Stops& stops();
  Channels& channels();
  // The channels as a flow uses them, stopping the run on a failure.
  StoppingChannels stoppingChannels() { return {channels(), stops()}; }
  Program& program();

  // Runs `body` until the run ends (true) or the key script runs out (false).
  bool run(const std::function<void()>& body);
  // The status the last run that ended ended with; -1 before any.
  int exitStatus = -1;

 private:
  std::unique_ptr<Stops> stops_;
  std::unique_ptr<Channels> channels_;
  std::unique_ptr<Program> program_;
};

}  // namespace vortim
