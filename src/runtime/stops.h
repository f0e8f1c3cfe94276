// The ways a run ends: the fatal report, the break, and the normal end. All
// of them run the end-of-run steps and then end the process by throwing
// ProgramEnd, which only main catches: a stop comes from deep inside a
// step, and unwinding is what gets every caller out of the way. Status 1
// after a fatal report, so that a script can tell, and 0 for the normal end
// and for the break, which is the operator's own choice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/descriptors/result.h"
#include "host/processes/standard_streams.h"
#include "host/screen/screen.h"
#include "host/terminal/terminal.h"
#include "runtime/errors.h"
#include "runtime/places.h"

namespace vortim {

// The place of a failing step, shown as two four-digit hex numbers. Every
// step that can fail has its own (Stops::placeOf, runtime/places.h).
struct ErrorLocation {
  std::uint16_t segment;
  std::uint16_t offset;
  bool operator==(const ErrorLocation&) const = default;
};

// A failure that ends the run, handed up by a step that does not stop the
// run itself (the store's): the flow that called the step stops with it.
// `cause` names the file, its host path and the system's reason for the
// line on standard error; the report names none.
struct Failure {
  ErrorNumber error;
  ErrorLocation where;
  std::string cause;
};

// A step's value (nothing, for `void`), or the failure that ends the run.
template <typename T = void>
using StepResult = Outcome<T, Failure>;

// "XXXX:XXXX", capital hex digits.
std::string formatLocation(ErrorLocation where);

// Thrown once the run is over, with the exit status of the process.
struct ProgramEnd {
  int status = 0;
};
inline constexpr int kStatusAfterReport = 1;

// The screen and keyboard that a stop reports on: the console is one.
class ReportScreen {
 public:
  // CR to column 1, LF one row down; a LF on row 25 scrolls the whole screen.
  virtual void writePlain(std::string_view text) = 0;
  virtual void setMark(CursorMark mark) = 0;
  // Shows the screen as it is now.
  virtual void present() = 0;
  // Waits `ms` whatever keys are pressed meanwhile; they stay waiting.
  virtual void waitMilliseconds(std::uint64_t ms) = 0;
  virtual Terminal& terminal() = 0;

 protected:
  ~ReportScreen() = default;
};

class Stops {
 public:
  // Whether an operator is at the console (both standard input and standard
  // output are it) is decided once, here.
  Stops(ReportScreen& screen, StandardStreams& streams);

  // Adds a step that runs at every end of the run, in the order added. A
  // step that fails hands its failure back; the first is reported.
  void addEndOfRunStep(std::function<StepResult<>()> step);

  // The address of `site` within the flow running now (runtime/places.h).
  ErrorLocation placeOf(Site site) const;

  // Makes `number` (flow::k...) the running flow while it lives.
  class Flow {
   public:
    Flow(Stops& stops, std::uint8_t number);
    ~Flow();
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;

   private:
    Stops& stops_;
    std::uint8_t previous_;
  };

  // Reports error `number` at `where`, runs the end-of-run steps, waits for
  // a key when an operator is at the console, and ends the run. `cause`
  // (the file, its host path and the system's reason) is kept for cause():
  // the report itself names no file.
  [[noreturn]] void stopWithError(ErrorNumber number, ErrorLocation where, std::string cause = {});
  // stopWithError of `failure`.
  [[noreturn]] void stop(const Failure& failure);
  // The value of `result`, or its failure's stop.
  template <typename T>
  T orStop(StepResult<T> result) {
    if (!result) stop(result.error());
    return std::move(*result);
  }
  void orStop(const StepResult<>& result) {
    if (!result) stop(result.error());
  }
  // Ctrl+C at a prompt: "*Break*" at the cursor, then as stopWithError.
  [[noreturn]] void stopOnBreak();
  // The normal end: the end-of-run steps, nothing shown, no key awaited.
  // Status 0, or 1 once a failure was noted.
  [[noreturn]] void endProgram();

  // As stopWithError and endProgram, for main once the run has unwound to
  // it: they give the exit status instead of ending the run.
  int endWithError(ErrorNumber number, ErrorLocation where, std::string cause = {});
  int endNormally();

  // A failure that the screen has shown and the run goes on past (a quit
  // command that failed): the run ends with status 1 and `cause` is said
  // with the others.
  void noteFailure(const std::string& cause);

  // What the stops of this run gave as their cause, for one line on standard
  // error once the terminal is handed back; empty when none said.
  const std::string& cause() const { return cause_; }

 private:
  void write(std::string_view text);
  void writeReport(ErrorNumber number, ErrorLocation where, const std::string& cause);
  // False when a step failed; its report is written.
  bool runEndOfRunSteps();
  // The end-of-run steps and the key wait; the exit status.
  int finish(int status);
  void addCause(const std::string& cause);

  ReportScreen& screen_;
  StandardStreams& streams_;
  bool interactiveConsole_;
  bool reportToScreen_;
  std::vector<std::function<StepResult<>()>> endOfRunSteps_;
  std::uint8_t flow_;
  std::string cause_;
  bool failureNoted_ = false;
};

}  // namespace vortim
