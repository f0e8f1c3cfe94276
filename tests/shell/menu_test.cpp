/*
 * Runs the whole program on a fake machine with scripted keys, then checks the screen, the virtual
 * clock, the scratch file and the commands that were started. A test sets up keys and files first,
 * since the run goes through to its end before anything is compared. Time is virtual, so pauses
 * can be checked to the tick. Tests that need a changed drive or several runs build a FakeMachine
 * of their own instead of using the fixture's.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_host.h"
#include "fakes/machine_test.h"
#include "ops/headers.h"
#include "shell/shell.h"

namespace vortim {
namespace {

class MenuTest : public MachineTest {
 protected:
  // Runs the program until the script runs out (or the run ends).
  bool run() {
    // True when the program came to an end by itself. Tests that leave it waiting at a prompt
    // ignore the result; those that expect an end check it.
    return machine.run([&] { runProgram(machine.program()); });
  }
};

TEST_F(MenuTest, TitleScreenFillsRowsOneToTwentyThenThePrompt) {
  // The screen's own rowText keeps trailing blanks, so the expected title line is padded to 80
  // columns. The console's rowText, used for the other rows, comes without them.
  run();
  for (int r = 1; r <= 20; ++r) {
    EXPECT_EQ(console.screen().rowText(r),
              std::string(kTitleHeader.lines[Screen::index(r)]) +
                  std::string(80 - kTitleHeader.lines[Screen::index(r)].size(), ' '))
        << "row " << r;
  }
  EXPECT_EQ(console.rowText(21), std::string(kMenuPrompt) + "?");
  EXPECT_EQ(console.row(), 21);
  // The cursor stands where the answer will begin, behind the question mark and one blank that the
  // row text above does not show.
  EXPECT_EQ(console.column(), 57);
  // Nothing but the title, the prompt and blank rows.
  for (int r = 22; r <= 25; ++r) EXPECT_EQ(console.rowText(r), "");
}

TEST_F(MenuTest, FirstMenuComesAfterOneSecondOfEmptyScreen) {
  run();
  // The clock runs at the PC timer's 18.2 ticks a second, so one second counts as 18 whole ticks.
  EXPECT_EQ(machine.clock.ticks(), 18u);
}

TEST_F(MenuTest, KeyDuringTheFirstPauseStartsTheAnswer) {
  // The key cuts the pause short at 200 ms but is not used up by it: it turns up as the first
  // letter of the answer.
  machine.terminal.typeAt(200, "x");
  run();
  EXPECT_EQ(machine.clock.milliseconds(), 200u);
  EXPECT_EQ(console.rowText(21), std::string(kMenuPrompt) + "? x");
}

TEST_F(MenuTest, OtherAnswersBringTheMenuBackAfterOneSecond) {
  // Capitals and whole words are no choices, and neither is an empty or blank line.
  for (const char* other : {"C", "Q", "create", "x", "", "  "}) {
    FakeMachine m;
    m.terminal.typeLine(other);
    m.run([&] { runProgram(m.program()); });
    // Two passes: two one-second pauses, and the prompt asked afresh.
    EXPECT_EQ(m.clock.ticks(), 36u) << other;
    EXPECT_EQ(m.console.rowText(21), std::string(kMenuPrompt) + "?") << other;
    EXPECT_TRUE(m.processes.runs.empty());
  }
}

TEST_F(MenuTest, RecordChoicesStartTheirDialogues) {
  struct Case {
    const char* choice;
    int row;  // where the dialogue asks its first question
    const char* question;
  };
  // Blanks around a choice are dropped. The script ends with the choice, so the screen is left at
  // the dialogue's first question.
  for (Case c : {Case{"c", 1, "please enter last name you want to create?"},
                 Case{"  c  ", 1, "please enter last name you want to create?"},
                 Case{"e", 16, "enter last name you want to look at?"},
                 Case{"d", 16, "enter last name you want to look at?"}}) {
    FakeMachine m;
    m.terminal.typeLine(c.choice);
    m.run([&] { runProgram(m.program()); });
    EXPECT_EQ(m.console.rowText(c.row), c.question) << c.choice;
  }
}

TEST_F(MenuTest, StartUpEmptiesTheScratchFile) {
  // A record left over from an earlier run must be gone, while the file itself stays, with no
  // bytes in it.
  machine.files.setFile("/drive_c/wtools/ndb.fil",
                        "\"LEFT\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n");
  run();
  EXPECT_TRUE(machine.files.hasFile("/drive_c/wtools/ndb.fil"));
  EXPECT_EQ(machine.files.contents("/drive_c/wtools/ndb.fil"), "");
}

TEST_F(MenuTest, MissingWtoolsStopsBeforeTheFirstMenu) {
  FakeMachine m;
  // Replaces the whole drive by one that has no wtools folder. The key at 60 seconds ends the wait
  // after the report.
  m.files = FakeFileSystem();
  m.files.addFolder("/drive_c");
  m.terminal.typeAt(60000, "k");
  EXPECT_TRUE(m.run([&] { runProgram(m.program()); }));
  EXPECT_EQ(m.console.rowText(2).substr(0, 14), "Path not found");
  EXPECT_NE(m.console.rowText(1), std::string(70, '*'));
}

TEST_F(MenuTest, QuitRunsBothCommandsThenShowsTheClosingLines) {
  answer("q");
  EXPECT_TRUE(run());
  ASSERT_EQ(machine.processes.runs.size(), 2u);
  // The sort writes back to its own input, and the copy must come second so that the backup holds
  // the sorted file. The blank at the end of the copy command is passed on as it stands.
  EXPECT_EQ(machine.processes.runs[0].commandTail,
            "/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil");
  EXPECT_EQ(machine.processes.runs[1].commandTail,
            "/C copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ");
  EXPECT_EQ(machine.processes.runs[1].hostPath, machine.processes.runs[0].hostPath);
  EXPECT_EQ(machine.processes.runs[0].hostPath, "/drive_c/COMMAND.COM");
  EXPECT_EQ(console.rowText(1), "Now go down to c:\\wtools and look at or print db.fil");
  EXPECT_EQ(console.rowText(2), "");
  EXPECT_EQ(console.rowText(3), "****the end****");
  EXPECT_EQ(console.row(), 4);
  EXPECT_EQ(console.column(), 1);
  // One second before the menu, five on the closing screen.
  EXPECT_EQ(machine.clock.ticks(), 18u + 91u);
  EXPECT_EQ(machine.terminal.suspends(), 2);
  EXPECT_EQ(machine.terminal.resumes(), 2);
}

TEST_F(MenuTest, KeyDuringTheClosingPauseEndsItAtOnce) {
  // One second goes to the pause before the menu, so the key at 2000 ms falls one second into the
  // five of the closing pause.
  answer("q");
  machine.terminal.typeAt(2000, "z");
  EXPECT_TRUE(run());
  EXPECT_EQ(machine.clock.milliseconds(), 2000u);
}

TEST_F(MenuTest, CtrlCAtTheMenuBreaks) {
  machine.terminal.type("ab");
  machine.terminal.press(3);
  // Typed ahead, so discarded: only a key pressed after the notice ends it.
  machine.terminal.type("zz");
  machine.terminal.typeAt(10000, "k");
  EXPECT_TRUE(run());
  EXPECT_EQ(console.rowText(21), std::string(kMenuPrompt) + "? ab*Break*");
  EXPECT_EQ(console.rowText(22), "Hit any key to return to system");
  EXPECT_EQ(console.row(), 23);
  EXPECT_EQ(machine.terminal.keysLeft(), 0u);
  EXPECT_TRUE(machine.processes.runs.empty());
}

TEST_F(MenuTest, CtrlCDuringThePauseWaitsForThePrompt) {
  machine.terminal.typeAt(300, "\x03");
  machine.terminal.typeAt(10000, "k");
  EXPECT_TRUE(run());
  // The title was drawn and the prompt asked before the break took effect.
  EXPECT_EQ(console.rowText(1), std::string(70, '*'));
  EXPECT_EQ(console.rowText(21), std::string(kMenuPrompt) + "? *Break*");
}

}  // namespace
}  // namespace vortim
