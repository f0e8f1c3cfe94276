/*
 * Drives promptText and promptInput on a fake console and checks the returned value along with the
 * rows and cursor left behind. Keys are put in place before the prompt is called, since the call
 * returns only with an accepted answer. A refused answer leaves a blank row, a message and a
 * second prompt, so those cases supply two answers.
 */
#include "console/prompt.h"

#include <gtest/gtest.h>

#include "fakes/fake_host.h"
#include "fakes/machine_test.h"

namespace vortim {
namespace {

class PromptTest : public MachineTest {
 protected:
  float number(std::string_view prompt) {
    return promptInput(console, machine.stops(), prompt, InputKind::Number).number;
  }
};

TEST_F(PromptTest, AnswerStartsBehindPromptQuestionMarkAndBlank) {
  console.setCursor(21, 1);
  answer("c");
  EXPECT_EQ(promptText(console, machine.stops(), kMenuPrompt), "c");
  EXPECT_EQ(console.rowText(21), std::string(kMenuPrompt) + "? c");
  // The prompt fills columns 1 to 54, the question mark 55 and the blank 56.
  EXPECT_EQ(console.screen().at(21, 57), 'c');
  EXPECT_EQ(console.row(), 22);
  EXPECT_EQ(console.column(), 1);
}

TEST_F(PromptTest, RejectedAnswerSkipsARowThenRedoFromStart) {
  console.setCursor(5, 1);
  answer("smith, john");
  answer("\"smith, john\"");
  EXPECT_EQ(promptText(console, machine.stops(), "enter name"), "smith, john");
  expectRows(console, 5,
             {"enter name? smith, john", "", "Redo from start", "enter name? \"smith, john\""});
  // First prompt on row 5, blank 6, message 7, second prompt 8, so the cursor ends on 9.
  EXPECT_EQ(console.row(), 9);
}

TEST_F(PromptTest, ConversionFailureShowsItsMessageBeforeRedo) {
  struct Case {
    const char* typed;
    const char* message;
  };
  // 1E39 is beyond the largest float, about 3.4E38.
  for (Case c : {Case{"1E39", "Overflow"}, Case{"1.5%", "Type mismatch"}}) {
    console.clearScreen();
    console.setCursor(3, 1);
    answer(c.typed);
    answer("40");
    EXPECT_EQ(number("enter hours worked"), 40.0f);
    expectRows(console, 4, {"", c.message, "Redo from start", "enter hours worked? 40"});
  }
}

TEST_F(PromptTest, RedoScrollsAtTheBottomOfTheTextArea) {
  console.setCursor(24, 1);
  answer("x");
  answer("7");
  EXPECT_EQ(number("n"), 7.0f);
  // The first prompt began on row 24 and has moved up four rows.
  expectRows(console, 20, {"n? x", "", "Redo from start", "n? 7"});
  EXPECT_EQ(console.row(), 24);
}

TEST_F(PromptTest, EmptyAnswersGiveEmptyTextAndZero) {
  answer("   ");
  EXPECT_EQ(promptText(console, machine.stops(), "t"), "");
  answer("");
  EXPECT_EQ(number("n"), 0.0f);
}

TEST_F(PromptTest, KeyTypedDuringAPauseShowsInTheNextPrompt) {
  machine.terminal.typeAt(400, "c");
  console.pauseSeconds(1);
  // The key ends the one-second pause early and stays queued for the prompt.
  EXPECT_EQ(machine.clock.milliseconds(), 400u);
  machine.terminal.press(13);
  EXPECT_EQ(promptText(console, machine.stops(), kMenuPrompt), "c");
  // The line already held c when the prompt first showed.
  EXPECT_EQ(machine.terminal.shown().at(1, 57), 'c');
}

TEST_F(PromptTest, RightArrowBlankIsDroppedAsTrailingBlank) {
  machine.terminal.type("ab");
  machine.terminal.press(kKeyRight);
  machine.terminal.press(13);
  EXPECT_EQ(promptText(console, machine.stops(), "t"), "ab");
}

}  // namespace
}  // namespace vortim
