/*
 * Ends a run: writes the error report or the break text, runs the registered end-of-run steps,
 * waits for a key at an interactive console and works out the exit status. The throwing calls do
 * all of that first and then raise ProgramEnd with the status; endWithError and endNormally return
 * it instead. Reports, breaks and normal ends with a failed step go through finish, while other
 * normal ends skip it and ask for no key.
 */
#include "runtime/stops.h"

#include <cstdio>
#include <optional>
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
  // Four digits, a colon, four digits and the terminating zero fill the ten characters exactly; a
  // 16-bit value needs no more.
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
  // Flow in the high byte, unit below it: flow 0x02 and unit 0x1A give segment 0x021A.
  return {static_cast<std::uint16_t>(flow_ << 8 | address.unit), address.offset};
}

// The old number is saved before the body overwrites it, so a nested flow puts back the one around
// it.
Stops::Flow::Flow(Stops& stops, std::uint8_t number) : stops_(stops), previous_(stops.flow_) {
  stops_.flow_ = number;
}

Stops::Flow::~Flow() { stops_.flow_ = previous_; }

void Stops::addEndOfRunStep(std::function<StepResult<>()> step) {
  endOfRunSteps_.push_back(std::move(step));
}

void Stops::write(std::string_view text) {
  // Depends on standard output alone: with input piped and output a console, the report still goes
  // to the screen though no key is awaited.
  if (reportToScreen_) {
    screen_.writePlain(text);
  } else {
    streams_.writeOutput(text);
  }
}

void Stops::writeReport(ErrorNumber number, ErrorLocation where, const std::string& cause) {
  addCause(cause);
  write("\r\n");
  write(errorMessage(number));
  write(" in ");
  write("module ");
  write(kModuleName);
  write(" at address ");
  write(formatLocation(where));
  write("\r\n");
}

int Stops::endWithError(ErrorNumber number, ErrorLocation where, std::string cause) {
  writeReport(number, where, cause);
  return finish(kStatusAfterReport);
}

int Stops::endNormally() {
  // The failed step has been reported and the list emptied, so finish runs no step twice; it adds
  // the key wait.
  if (!runEndOfRunSteps()) return finish(kStatusAfterReport);
  screen_.present();
  return failureNoted_ ? kStatusAfterReport : 0;
}

void Stops::stopWithError(ErrorNumber number, ErrorLocation where, std::string cause) {
  throw ProgramEnd{endWithError(number, where, std::move(cause))};
}

void Stops::stop(const Failure& failure) {
  stopWithError(failure.error, failure.where, failure.cause);
}

void Stops::stopOnBreak() {
  screen_.terminal().discardKeys();
  write("*Break*");
  throw ProgramEnd{finish(0)};
}

void Stops::endProgram() { throw ProgramEnd{endNormally()}; }

void Stops::noteFailure(const std::string& cause) {
  failureNoted_ = true;
  addCause(cause);
}

void Stops::addCause(const std::string& cause) {
  if (!cause.empty()) cause_ += (cause_.empty() ? "" : "; then ") + cause;
}

bool Stops::runEndOfRunSteps() {
  // Taken out first: they run once, whichever end comes.
  std::vector<std::function<StepResult<>()>> steps = std::move(endOfRunSteps_);
  // A moved-from vector has no promised content; clearing it makes a second call find no steps.
  endOfRunSteps_.clear();
  std::optional<Failure> first;
  for (auto& step : steps) {
    StepResult<> result = step();
    if (!result && !first) first = result.error();
  }
  // The run is ending already: one further report, for the first failure.
  if (first) writeReport(first->error, first->where, first->cause);
  return !first;
}

int Stops::finish(int status) {
  // A failed step turns even the break's 0 into 1.
  if (!runEndOfRunSteps()) status = kStatusAfterReport;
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
      write("\r\n");
    } catch (const TerminalEnded& ended) {
      // Left at the small window's notice, the report's key is not awaited
      // and the status stays the report's; a terminal lost is a failure.
      if (ended.why == TerminalEnded::Why::Left) {
        write("\r\n");
      } else {
        status = kStatusAfterReport;
        addCause(ended.cause);
      }
    }
  }
  screen_.present();
  return status;
}

}  // namespace vortim
