/*
 * Pins down how a run ends: by an error, by a break, by a plain end of program, or by a failure
 * that a step hands to orStop. Each flow runs on a fake machine, and the test then reads what is
 * left: screen rows, redirected output, waiting keys, the clock, the exit status and the cause.
 * Redirected output takes the report away from the screen, and redirecting either side drops the
 * key wait. End-of-run steps are registered before the stop and run as part of it.
 */
#include "runtime/stops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_host.h"
#include "fakes/machine_test.h"
#include "runtime/errors.h"

namespace vortim {
namespace {

// Shows up in the reports as 1A00:0130, segment first.
constexpr ErrorLocation kHere{0x1A00, 0x0130};

class StopsTest : public MachineTest {
 protected:
  // Runs `body`, which must end the run, and says whether it did.
  bool ends(const std::function<void()>& body) { return machine.run(body); }
};

// The report starts with a line feed, so from row 16 the message lands on 17, the notice on 19 and
// the cursor on 20.
TEST_F(StopsTest, ReportBelowAHeaderTakesItsRowsAndWaitsForAKey) {
  console.setCursor(16, 1);
  // The key has to arrive after the notice, because keys already waiting by then are thrown away.
  machine.terminal.typeAt(5000, "k");
  EXPECT_TRUE(ends([&] { machine.stops().stopWithError(ErrorNumber::FileNotFound, kHere); }));
  expectRows(console, 16,
             {"", "File not found in module VORTIM4  at address 1A00:0130", "",
              "Hit any key to return to system"});
  EXPECT_EQ(console.row(), 20);
  EXPECT_EQ(console.column(), 1);
  EXPECT_EQ(machine.terminal.keysLeft(), 0u);
  EXPECT_TRUE(machine.streams.written.empty());
}

TEST_F(StopsTest, KeysTypedBeforeTheNoticeAreDiscarded) {
  machine.terminal.type("abc");
  machine.terminal.typeAt(9000, "k");
  EXPECT_TRUE(ends([&] { machine.stops().stopWithError(ErrorNumber::DiskFull, kHere); }));
  // The clock standing at 9000 proves that the wait ended with "k" and not with one of the earlier
  // keys.
  EXPECT_EQ(machine.clock.milliseconds(), 9000u);
}

// Each number the program can raise has a message of its own; any other
// number, whatever it is, reads as "Unprintable error".
TEST_F(StopsTest, EveryNumberHasItsOwnMessageOrIsUnprintable) {
  // A number that gets its own message must be listed here too, or the loop over 0 to 255 fails on
  // it.
  const ErrorNumber raised[] = {ErrorNumber::IllegalFunctionCall, ErrorNumber::Overflow,
                                ErrorNumber::OutOfMemory,         ErrorNumber::TypeMismatch,
                                ErrorNumber::OutOfStringSpace,    ErrorNumber::DeviceFault,
                                ErrorNumber::BadFileNameOrNumber, ErrorNumber::FileNotFound,
                                ErrorNumber::BadFileMode,         ErrorNumber::FileAlreadyOpen,
                                ErrorNumber::DeviceIoError,       ErrorNumber::DiskFull,
                                ErrorNumber::InputPastEndOfFile,  ErrorNumber::TooManyFiles,
                                ErrorNumber::DeviceUnavailable,   ErrorNumber::PermissionDenied,
                                ErrorNumber::DiskNotReady,        ErrorNumber::DiskMediaError,
                                ErrorNumber::PathFileAccessError, ErrorNumber::PathNotFound};
  // insert() gives false in `second` for a text already in the set, which is how two numbers
  // sharing one message are found. The set holds views, so the messages must outlive the calls
  // that gave them.
  std::set<std::string_view> seen;
  for (ErrorNumber number : raised) {
    std::string_view message = errorMessage(number);
    EXPECT_NE(message, "Unprintable error") << int(number);
    EXPECT_TRUE(seen.insert(message).second) << int(number) << " shares \"" << message << "\"";
  }
  // Every value the type can hold, those that no step raises included.
  for (int value = 0; value <= 255; ++value) {
    auto number = static_cast<ErrorNumber>(value);
    if (std::find(std::begin(raised), std::end(raised), number) != std::end(raised)) continue;
    EXPECT_EQ(errorMessage(number), "Unprintable error") << value;
  }
}

TEST_F(StopsTest, RedirectedOutputTakesTheReportAndNoKeyIsAwaited) {
  machine.streams.outputConsole = false;
  console.setCursor(5, 1);
  EXPECT_TRUE(ends([&] {
    machine.stops().stopWithError(ErrorNumber::IllegalFunctionCall, {0x0BAD, 0xF00D});
  }));
  // The redirected report has a line end before and after it and carries no notice about a key.
  EXPECT_EQ(machine.streams.written,
            "\r\nIllegal function call in module VORTIM4  at address 0BAD:F00D\r\n");
  // On the screen the message would have gone to row 6, one below the cursor.
  EXPECT_EQ(console.rowText(6), "");
}

// A failure handed up by a step is the flow's stop: its report, its cause.
TEST_F(StopsTest, AFailureHandedUpStopsOnlyWhenItIsOne) {
  // A result that worked passes straight through orStop: its value comes back, the run goes on and
  // nothing is written.
  machine.streams.outputConsole = false;
  StepResult<int> worked(4);
  int value = 0;
  EXPECT_FALSE(ends([&] { value = machine.stops().orStop(std::move(worked)); }));
  EXPECT_EQ(value, 4);
  EXPECT_FALSE(ends([&] { machine.stops().orStop(StepResult<>()); }));
  EXPECT_EQ(machine.streams.written, "");

  // The number and the place make up the report. The third part stays out of it and comes back
  // from cause().
  StepResult<> failed(Failure{ErrorNumber::DiskFull, kHere, "writing c:\\wtools\\db.fil"});
  EXPECT_TRUE(ends([&] { machine.stops().orStop(failed); }));
  EXPECT_EQ(machine.streams.written, "\r\nDisk full in module VORTIM4  at address 1A00:0130\r\n");
  EXPECT_EQ(machine.stops().cause(), "writing c:\\wtools\\db.fil");
}

TEST_F(StopsTest, RedirectedInputShowsTheReportWithoutKeyWait) {
  machine.streams.inputConsole = false;
  console.setCursor(2, 1);
  EXPECT_TRUE(ends([&] { machine.stops().stopWithError(ErrorNumber::Overflow, kHere); }));
  EXPECT_EQ(console.rowText(3), "Overflow in module VORTIM4  at address 1A00:0130");
  // The notice would stand two rows below the message, so row 5 is where a key wait would show.
  EXPECT_EQ(console.rowText(5), "");
}

// From row 24 the first line feed only reaches row 25, where the message is written. The three
// after it each scroll by one, which takes the old text from row 24 to 21 and the message from 25
// to 22.
TEST_F(StopsTest, ReportAtTheBottomScrollsTheWholeScreen) {
  console.writeText("first row");
  console.setCursor(24, 1);
  console.writeText("last text row");
  machine.terminal.typeAt(5000, "k");
  EXPECT_TRUE(ends([&] { machine.stops().stopWithError(ErrorNumber::DiskFull, kHere); }));
  // Rows 25 and beyond: three line feeds past row 25 moved everything up.
  expectRows(console, 21,
             {"last text row", "Disk full in module VORTIM4  at address 1A00:0130", "",
              "Hit any key to return to system", ""});
  EXPECT_EQ(console.row(), 25);
}

TEST_F(StopsTest, EndOfRunStepsRunOnceInOrderAtEveryEnd) {
  std::vector<std::string> ran;
  machine.stops().addEndOfRunStep([&] {
    ran.push_back("first");
    return StepResult<>();
  });
  machine.stops().addEndOfRunStep([&] {
    ran.push_back("second");
    return StepResult<>();
  });
  EXPECT_TRUE(ends([&] { machine.stops().endProgram(); }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  // A plain end of program writes no report, so the screen stays empty.
  EXPECT_EQ(console.rowText(1), "");
}

TEST_F(StopsTest, FailingEndOfRunStepGivesAtMostOneFurtherReport) {
  machine.streams.outputConsole = false;
  int runs = 0;
  for (std::uint16_t offset : {std::uint16_t{1}, std::uint16_t{2}}) {
    // `offset` is captured by value because the steps run after the loop variable is gone. It also
    // gives each step its own address, so the report shows which failure was taken.
    machine.stops().addEndOfRunStep([&, offset] {
      ++runs;
      return StepResult<>(Failure{ErrorNumber::DiskFull, {0x2000, offset}, "disk full"});
    });
  }
  EXPECT_TRUE(ends([&] { machine.stops().stopWithError(ErrorNumber::FileNotFound, kHere); }));
  // Both steps ran; only the first failure is reported.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(machine.streams.written,
            "\r\nFile not found in module VORTIM4  at address 1A00:0130\r\n"
            "\r\nDisk full in module VORTIM4  at address 2000:0001\r\n");
  // The status and the cause checked here are those left after the failing steps: the cause is the
  // step's text, since the first stop was given none.
  EXPECT_EQ(machine.exitStatus, 1);
  EXPECT_EQ(machine.stops().cause(), "disk full");
}

// The report's key wait is the last step: a terminal that ends it ends the
// run there. Leaving at the notice keeps the stop's own status; a terminal
// lost is a failure, and a failed one says why.
TEST_F(StopsTest, ATerminalEndedDuringTheKeyWaitEndsTheRun) {
  // `why` and `cause` are how the terminal ends; `status` and `said` are what the run must then
  // show.
  struct Case {
    TerminalEnded::Why why;
    const char* cause;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {TerminalEnded::Why::Left, "", 0, ""},
      {TerminalEnded::Why::Closed, "", 1, ""},
      {TerminalEnded::Why::Failed, "poll on the terminal: I/O error", 1,
       "poll on the terminal: I/O error"},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case keeps the status, the cause and the registered step of one
    // case out of the next.
    FakeMachine m;
    // No key is typed in these cases, so the wait for one meets the end of the terminal instead.
    m.terminal.endsWith = TerminalEnded{c.why, c.cause};
    bool stepRan = false;
    m.stops().addEndOfRunStep([&] {
      stepRan = true;
      return StepResult<>();
    });
    EXPECT_TRUE(m.run([&] { m.stops().stopOnBreak(); })) << c.cause;
    EXPECT_TRUE(stepRan);
    EXPECT_EQ(m.exitStatus, c.status) << c.cause;
    EXPECT_EQ(m.stops().cause(), c.said);
    // The notice is already on the screen when the terminal ends: the break took row 1 and the
    // notice row 2.
    EXPECT_EQ(m.console.rowText(2), "Hit any key to return to system");
  }
}

TEST_F(StopsTest, BreakWritesAtTheCursorAndDropsWaitingKeys) {
  console.setCursor(21, 60);
  machine.terminal.type("xyz");
  machine.terminal.typeAt(5000, "k");
  bool stepRan = false;
  machine.stops().addEndOfRunStep([&] {
    stepRan = true;
    return StepResult<>();
  });
  EXPECT_TRUE(ends([&] { machine.stops().stopOnBreak(); }));
  // Unlike an error report, the break starts with no line feed: it begins in column 60, behind 59
  // blanks, and the notice follows on the very next row.
  EXPECT_EQ(console.rowText(21), std::string(59, ' ') + "*Break*");
  EXPECT_EQ(console.rowText(22), "Hit any key to return to system");
  EXPECT_TRUE(stepRan);
  // None left means that "xyz" was dropped and "k" was taken by the wait.
  EXPECT_EQ(machine.terminal.keysLeft(), 0u);
}

// Leading zeros stay, so 0x00AB fills all four places.
TEST(Locations, ShowAsFourCapitalHexDigitsEach) {
  EXPECT_EQ(formatLocation({0x00AB, 0xC0DE}), "00AB:C0DE");
}

}  // namespace
}  // namespace vortim
