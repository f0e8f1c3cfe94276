/*
 * Checks how a command line reaches the command interpreter and how the quit deals with the
 * outcome. A command that cannot be started stops the run with a report. One that was refused, or
 * that ran and failed, is announced and held until a key, after which the quit goes on to its
 * closing lines with exit status 1. The fake process runner supplies the outcomes, and keys
 * scripted at 60 and 120 virtual seconds release the waits.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_host.h"
#include "runtime/places.h"
#include "shell/shell.h"

namespace vortim {
namespace {

// The report line of `message`; its place is the calling step's, so only its
// form is checked here (places have their own test).
std::string withoutPlace(const std::string& row) {
  // The marker is 12 characters long and an address such as 1104:0008 is 9, hence 21. A row with
  // anything more or less behind the marker comes back unchanged, so the comparison in the test
  // fails.
  std::size_t at = row.find(" at address ");
  return at == std::string::npos || row.size() != at + 21 ? row : row.substr(0, at + 12) + "*";
}

class RunCommandTest : public ::testing::Test {
 protected:
  FakeMachine machine;

  // Runs the command line; true when that stopped the run.
  bool stops(std::string_view line) {
    // The key is there for the wait that follows a report; a run that does not stop has no need of
    // it.
    machine.terminal.typeAt(60000, "k");
    return machine.run([&] { runCommand(machine.program(), line, kTestSite); });
  }
};

TEST_F(RunCommandTest, HandsTheLineToTheInterpreterAfterSlashC) {
  // With the three characters of "/C " the longest line makes a tail of 127. The next test adds
  // one more and is turned down.
  std::string longest(124, 'x');
  EXPECT_FALSE(stops(longest));
  ASSERT_EQ(machine.processes.runs.size(), 1u);
  EXPECT_EQ(machine.processes.runs[0].commandTail, "/C " + longest);
  EXPECT_EQ(machine.processes.runs[0].hostPath, "/drive_c/COMMAND.COM");
}

TEST_F(RunCommandTest, LongerLineIsAnIllegalFunctionCall) {
  // The report starts on a new line, so from row 3 it lands on row 4. Other tests start at row 1
  // and look at row 2.
  machine.console.setCursor(3, 1);
  EXPECT_TRUE(stops(std::string(125, 'x')));
  EXPECT_TRUE(machine.processes.runs.empty());
  EXPECT_EQ(withoutPlace(machine.console.rowText(4)),
            "Illegal function call in module VORTIM4  at address *");
}

TEST_F(RunCommandTest, InterpreterComesFromTheFirstUpperCaseComspec) {
  struct Case {
    std::vector<std::string> environment;
    std::string hostPath;
  };
  // The name must be exactly COMSPEC in capitals, and the first such entry wins; otherwise the
  // interpreter in the root of C: is taken. In the last case ".." cannot climb above the root:
  // \bin, then the root, then still the root, then sh.
  const std::vector<Case> cases = {
      {{}, "/drive_c/COMMAND.COM"},
      {{"comspec=c:\\other.com", "PATH=/bin"}, "/drive_c/COMMAND.COM"},
      {{"ComSpec=c:\\other.com"}, "/drive_c/COMMAND.COM"},
      {{"COMSPECX=c:\\other.com"}, "/drive_c/COMMAND.COM"},
      {{"A=1", "COMSPEC=C:\\TOOLS\\SHELL.COM", "COMSPEC=c:\\second.com"},
       "/drive_c/TOOLS/SHELL.COM"},
      {{"COMSPEC=\\bin\\..\\..\\sh"}, "/drive_c/sh"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.environment.list = c.environment;
    m.run([&] { runCommand(m.program(), "dir", kTestSite); });
    ASSERT_EQ(m.processes.runs.size(), 1u);
    EXPECT_EQ(m.processes.runs[0].hostPath, c.hostPath);
  }
}

TEST_F(RunCommandTest, InterpreterThatCannotStartStopsTheRun) {
  struct Case {
    StartResult result;
    const char* message;
  };
  for (Case c : {Case{StartResult::CannotStart, "Illegal function call"},
                 Case{StartResult::OutOfMemory, "Out of memory"}}) {
    FakeMachine m;
    m.processes.result = c.result;
    m.terminal.typeAt(60000, "k");
    EXPECT_TRUE(m.run([&] { runCommand(m.program(), "dir", kTestSite); }));
    EXPECT_EQ(withoutPlace(m.console.rowText(2)),
              std::string(c.message) + " in module VORTIM4  at address *");
    // The terminal was taken back before the report.
    EXPECT_EQ(m.terminal.resumes(), 1);
  }
}

TEST_F(RunCommandTest, OtherDriveInComspecCannotStart) {
  // Drive D: fails before the process runner is asked, so no run is recorded, yet the message is
  // that of an interpreter that cannot start.
  machine.environment.list = {"COMSPEC=D:\\COMMAND.COM"};
  EXPECT_TRUE(stops("dir"));
  EXPECT_TRUE(machine.processes.runs.empty());
  EXPECT_EQ(withoutPlace(machine.console.rowText(2)),
            "Illegal function call in module VORTIM4  at address *");
}

TEST_F(RunCommandTest, TerminalIsHandedOverWhileTheChildRuns) {
  // Stays at -1 if the command is never run. During the run, 1 means one suspend that has not been
  // resumed yet.
  int suspendedDuringRun = -1;
  machine.processes.onRun = [&](const FakeProcessRunner::Run&) {
    suspendedDuringRun = machine.terminal.suspends() - machine.terminal.resumes();
  };
  EXPECT_FALSE(stops("dir"));
  EXPECT_EQ(suspendedDuringRun, 1);
  EXPECT_EQ(machine.terminal.resumes(), 1);
}

TEST_F(RunCommandTest, QuitReportsACommandThatCannotStartAtItsOwnPlace) {
  machine.processes.result = StartResult::CannotStart;
  machine.terminal.typeAt(60000, "k");
  EXPECT_TRUE(machine.run([&] { quitProgram(machine.program()); }));
  // The run stops at the sort; the copy is not tried.
  EXPECT_EQ(machine.processes.runs.size(), 1u);
  EXPECT_EQ(withoutPlace(machine.console.rowText(2)),
            "Illegal function call in module VORTIM4  at address *");
}

TEST(QuitTest, AnInterpreterNotToBeTrustedIsHeldUpAndEndsNothing) {
  FakeMachine m;
  // Unlike CannotStart, a refusal does not stop the run: the quit holds its notice, goes on to the
  // next command and reaches the closing screen.
  m.processes.result = StartResult::Refused;
  m.processes.refusal =
      "refusing to run the command interpreter: /home/ann/drive_c/pub is writable by group or "
      "others; make it private with: chmod go-w '/home/ann/drive_c/pub'";
  m.terminal.typeAt(60000, "k");
  m.terminal.typeAt(120000, "k");
  EXPECT_TRUE(m.run([&] { quitProgram(m.program()); }));
  // In lines that fit the window, since the terminal does not wrap them.
  const std::vector<std::string> because = {
      "was not run: refusing to run the command interpreter:",
      "/home/ann/drive_c/pub is writable by group or others; make it private with:",
      "chmod go-w '/home/ann/drive_c/pub'.", "Hit any key to continue"};
  // Both commands are refused for the same reason, so the blocks differ in their first line alone,
  // which begins with the command's name.
  std::vector<std::string> expected;
  for (const char* command : {"sort.exe ", "copy.exe "}) {
    expected.push_back(command + because[0]);
    expected.insert(expected.end(), because.begin() + 1, because.end());
  }
  EXPECT_EQ(m.terminal.belowChildOutput(), expected);
  EXPECT_EQ(m.console.rowText(3), "****the end****");
  // Nothing was sorted or backed up: a script must not take it for success.
  EXPECT_EQ(m.exitStatus, 1);
  // The cause gathers both refusals in one text, joined by "; then".
  EXPECT_NE(m.stops().cause().find("sort.exe was not run: refusing"), std::string::npos)
      << m.stops().cause();
  EXPECT_NE(m.stops().cause().find("; then copy.exe was not run"), std::string::npos);
}

TEST(QuitTest, AFailedCommandKeepsItsLinesUntilAKeyAndSuccessLooksAsBefore) {
  const std::string sortNote = "sort.exe failed (exit status 1). Hit any key to continue";
  const std::string copyNote = "copy.exe failed (exit status 130). Hit any key to continue";
  struct Case {
    std::vector<int> exitStatuses;
    std::vector<std::string> notes;
    // When each command started, in virtual seconds.
    std::vector<std::uint64_t> startedAt;
  };
  // A command with no status listed succeeds. After a failed sort the copy starts at 60 seconds,
  // when the key ends the hold; after a good one it starts at once.
  const Case cases[] = {
      {{}, {}, {0, 0}},
      {{1}, {sortNote}, {0, 60}},
      {{0, 130}, {copyNote}, {0, 0}},
      {{1, 130}, {sortNote, copyNote}, {0, 60}},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.processes.exitStatuses = c.exitStatuses;
    std::vector<std::uint64_t> startedAt;
    m.processes.onRun = [&](const FakeProcessRunner::Run&) {
      startedAt.push_back(m.clock.milliseconds() / 1000);
    };
    // Typed ahead of the quit: it must not pass for a key that saw the lines.
    m.terminal.type("x");
    m.terminal.typeAt(60000, "k");
    m.terminal.typeAt(120000, "k");
    EXPECT_TRUE(m.run([&] { quitProgram(m.program()); }));
    EXPECT_EQ(m.terminal.belowChildOutput(), c.notes);
    EXPECT_EQ(startedAt, c.startedAt);
    EXPECT_EQ(m.console.rowText(1), "Now go down to c:\\wtools and look at or print db.fil");
    EXPECT_EQ(m.console.rowText(3), "****the end****");
    EXPECT_EQ(m.exitStatus, c.notes.empty() ? 0 : 1);
    EXPECT_EQ(m.stops().cause().empty(), c.notes.empty()) << m.stops().cause();
    // Each hold lasted until its key; the closing pause then ran its five
    // seconds, ended by no key that a hold had already taken.
    std::uint64_t closingAt = 60000 * c.notes.size();
    EXPECT_GE(m.clock.milliseconds(), closingAt + 4900);
    EXPECT_LE(m.clock.milliseconds(), closingAt + 5100);
  }
}

// The drive's interpreter tells a target replaced but not made durable
// apart from a failure before it changed; the quit passes that on.
TEST(QuitTest, ACommandThatFailedAfterItsFileWasInPlaceSaysTheFileHoldsTheChange) {
  FakeMachine m;
  // This status is shown as 3 in the notices. Each notice names the file its own command had
  // replaced: db.fil for the sort, dbbkup.fil for the copy.
  m.processes.exitStatuses = {kExitChangedThenFailed, kExitChangedThenFailed};
  m.terminal.typeAt(60000, "k");
  m.terminal.typeAt(120000, "k");
  EXPECT_TRUE(m.run([&] { quitProgram(m.program()); }));
  EXPECT_EQ(
      m.terminal.belowChildOutput(),
      (std::vector<std::string>{
          "sort.exe failed (exit status 3); c:\\wtools\\db.fil holds the change already: this",
          "failed after it was in place.",
          "Hit any key to continue",
          "copy.exe failed (exit status 3); c:\\wtools\\dbbkup.fil holds the change already:",
          "this failed after it was in place.",
          "Hit any key to continue",
      }));
  EXPECT_EQ(m.exitStatus, 1);
  // The cause has the full command lines and is not wrapped. The copy command ends in a blank,
  // which gives the two blanks before its "failed".
  EXPECT_EQ(m.stops().cause(),
            "sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil failed (exit status 3); "
            "c:\\wtools\\db.fil holds the change already: this failed after it was in place; "
            "then copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil  failed (exit status 3); "
            "c:\\wtools\\dbbkup.fil holds the change already: this failed after it was in place");
}

}  // namespace
}  // namespace vortim
