#include "console/stops.h"

#include <cstdio>
#include <utility>

#include "console/errors.h"

namespace vortim {

namespace {
constexpr std::string_view kModuleName = "VORTIM4 ";
// Long enough for a key still bouncing from the failing step to arrive and
// be discarded rather than taken as the answer.
constexpr std::uint64_t kSettleMs = 250;
}  // namespace

std::string formatLocation(ErrorLocation where) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", where.segment, where.offset);
  return text;
}

Stops::Stops(Console& console, StandardStreams& streams)
    : console_(console),
      streams_(streams),
      interactiveConsole_(streams.inputIsConsole() && streams.outputIsConsole()),
      reportToScreen_(streams.outputIsConsole()) {}

void Stops::addEndOfRunStep(std::function<void()> step) {
  endOfRunSteps_.push_back(std::move(step));
}

void Stops::write(std::string_view text) {
  if (reportToScreen_) {
    console_.writePlain(text);
  } else {
    streams_.writeOutput(text);
  }
}

void Stops::stopWithError(int number, ErrorLocation where) {
  write("\r\n");
  write(errorMessage(number));
  write(" in ");
  write("module ");
  write(kModuleName);
  write(" at address ");
  write(formatLocation(where));
  write("\r\n");
  finish();
}

void Stops::stopOnBreak() {
  console_.terminal().discardKeys();
  write("*Break*");
  finish();
}

void Stops::endProgram() {
  runEndOfRunSteps();
  console_.present();
  throw ProgramEnd{};
}

void Stops::runEndOfRunSteps() {
  // Taken out first: a step that fails stops the run again, and that second
  // stop must not run the steps once more.
  std::vector<std::function<void()>> steps = std::move(endOfRunSteps_);
  endOfRunSteps_.clear();
  for (auto& step : steps) step();
}

void Stops::finish() {
  runEndOfRunSteps();
  if (interactiveConsole_) {
    Terminal& terminal = console_.terminal();
    write("\r\n");
    write("Hit any key to return to system");
    console_.setMark(CursorMark::Hidden);
    console_.present();
    console_.waitMilliseconds(kSettleMs);
    terminal.discardKeys();
    terminal.readKey();
    write("\r\n");
  }
  console_.present();
  throw ProgramEnd{};
}

}  // namespace vortim
