#include "runtime/stops.h"

#include <cstdio>
#include <utility>

#include "runtime/errors.h"
#include "runtime/places.h"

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

Stops::Stops(ReportScreen& screen, StandardStreams& streams)
    : screen_(screen),
      streams_(streams),
      interactiveConsole_(streams.inputIsConsole() && streams.outputIsConsole()),
      reportToScreen_(streams.outputIsConsole()),
      flow_(flow::kOutside) {}

ErrorLocation Stops::placeOf(Site site) const {
  const SiteAddress& address = addressOf(site);
  return {static_cast<std::uint16_t>(flow_ << 8 | address.unit), address.offset};
}

Stops::Flow::Flow(Stops& stops, std::uint8_t number) : stops_(stops), previous_(stops.flow_) {
  stops_.flow_ = number;
}

Stops::Flow::~Flow() { stops_.flow_ = previous_; }

void Stops::addEndOfRunStep(std::function<void()> step) {
  endOfRunSteps_.push_back(std::move(step));
}

void Stops::write(std::string_view text) {
  if (reportToScreen_) {
    screen_.writePlain(text);
  } else {
    streams_.writeOutput(text);
  }
}

void Stops::stopWithError(ErrorNumber number, ErrorLocation where, std::string cause) {
  // A stop while the end-of-run steps of an earlier one run: both causes.
  addCause(cause);
  write("\r\n");
  write(errorMessage(number));
  write(" in ");
  write("module ");
  write(kModuleName);
  write(" at address ");
  write(formatLocation(where));
  write("\r\n");
  finish(kStatusAfterReport);
}

void Stops::stop(const Failure& failure) {
  stopWithError(failure.error, failure.where, failure.cause);
}

void Stops::stopOnBreak() {
  screen_.terminal().discardKeys();
  write("*Break*");
  finish(0);
}

void Stops::endProgram() {
  runEndOfRunSteps();
  screen_.present();
  throw ProgramEnd{failureNoted_ ? kStatusAfterReport : 0};
}

void Stops::noteFailure(const std::string& cause) {
  failureNoted_ = true;
  addCause(cause);
}

void Stops::addCause(const std::string& cause) {
  if (!cause.empty()) cause_ += (cause_.empty() ? "" : "; then ") + cause;
}

void Stops::runEndOfRunSteps() {
  // Taken out first: a step that fails stops the run again, and that second
  // stop must not run the steps once more.
  std::vector<std::function<void()>> steps = std::move(endOfRunSteps_);
  endOfRunSteps_.clear();
  for (auto& step : steps) step();
}

void Stops::finish(int status) {
  runEndOfRunSteps();
  if (interactiveConsole_) {
    Terminal& terminal = screen_.terminal();
    write("\r\n");
    write("Hit any key to return to system");
    screen_.setMark(CursorMark::Hidden);
    screen_.present();
    try {
      screen_.waitMilliseconds(kSettleMs);
      terminal.discardKeys();
      terminal.readKey();
    } catch (const LeftAtNotice&) {
      // Left at the small window's notice: the report's key is not awaited,
      // and the status stays the report's.
    }
    write("\r\n");
  }
  screen_.present();
  throw ProgramEnd{status};
}

}  // namespace vortim
