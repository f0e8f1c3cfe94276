// Standard input and output of the process, as far as the fatal report
// needs them.
#pragma once

#include <string_view>

namespace vortim {

class StandardStreams {
 public:
  virtual ~StandardStreams() = default;
  virtual bool inputIsConsole() = 0;
  virtual bool outputIsConsole() = 0;
  // Writes to standard output as it is (a file, a pipe); best effort: what
  // a failed write (a closed pipe, a full disk) did not take is dropped.
  virtual void writeOutput(std::string_view bytes) = 0;
};

class PosixStandardStreams final : public StandardStreams {
 public:
  // Ignores SIGPIPE for the process, so that a closed pipe on standard
  // output is a failed write rather than the end of the run.
  PosixStandardStreams();
  bool inputIsConsole() override;
  bool outputIsConsole() override;
  void writeOutput(std::string_view bytes) override;
};

}  // namespace vortim
