// The ways a run ends: the fatal report, the break, and the normal end. All
// of them run the end-of-run steps and then end the process with status 0
// by throwing ProgramEnd, which only main catches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen.h"
#include "host/standard_streams.h"
#include "host/terminal.h"

namespace vortim {

// The place of a failing step, shown as two four-digit hex numbers. Every
// step that can fail has its own (each layer lists its own in locations.h).
struct ErrorLocation {
  std::uint16_t segment;
  std::uint16_t offset;
  bool operator==(const ErrorLocation&) const = default;
};

// "XXXX:XXXX", capital hex digits.
std::string formatLocation(ErrorLocation where);

// Thrown once the run is over; carries nothing, the exit status is always 0.
struct ProgramEnd {};

// The screen and keyboard that a stop reports on: the console is one. The
// stops sit below the console, so that the store can stop the run too.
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

  // Adds a step that runs at every end of the run, in the order added.
  void addEndOfRunStep(std::function<void()> step);

  // Reports error `number` at `where`, runs the end-of-run steps, waits for
  // a key when an operator is at the console, and ends the run.
  [[noreturn]] void stopWithError(int number, ErrorLocation where);
  // Ctrl+C at a prompt: "*Break*" at the cursor, then as stopWithError.
  [[noreturn]] void stopOnBreak();
  // The normal end: the end-of-run steps, nothing shown, no key awaited.
  [[noreturn]] void endProgram();

 private:
  void write(std::string_view text);
  void runEndOfRunSteps();
  [[noreturn]] void finish();

  ReportScreen& screen_;
  StandardStreams& streams_;
  bool interactiveConsole_;
  bool reportToScreen_;
  std::vector<std::function<void()>> endOfRunSteps_;
};

}  // namespace vortim
