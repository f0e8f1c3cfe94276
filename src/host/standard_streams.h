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
  // Writes to standard output as it is (a file, a pipe); best effort.
  virtual void writeOutput(std::string_view bytes) = 0;
};

class PosixStandardStreams final : public StandardStreams {
 public:
  bool inputIsConsole() override;
  bool outputIsConsole() override;
  void writeOutput(std::string_view bytes) override;
};

}  // namespace vortim
