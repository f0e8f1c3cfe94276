/*
 * Queues keys at a fake terminal, lets editInputLine read them from there, and checks the line it
 * returns along with the screen, cursor, beeps and marks it leaves. Keys have to be queued before
 * the call, because the editor returns only at Enter or Ctrl+C. The edited line starts wherever
 * the console's cursor stands, so tests place the cursor first when the screen matters. Beeps add
 * up over all edits of one test.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_terminal.h"
#include "host/keys/key.h"

namespace vortim {
namespace {

class LineEditorTest : public ::testing::Test {
 protected:
  FakeClock clock;
  FakeTerminal terminal{clock};
  Console console{terminal, clock};

  void press(const std::vector<Key>& keys) {
    for (Key k : keys) terminal.press(k);
  }
  // Adds the Enter (13) that ends the edit, so callers leave it out of their keys. The result
  // stays optional, which keeps an empty line apart from a broken-off one.
  std::optional<std::string> edit(const std::vector<Key>& keys) {
    press(keys);
    terminal.press(13);
    return editInputLine(console);
  }
};

std::vector<Key> text(const std::string& s) {
  std::vector<Key> keys;
  // A plain char may be signed. Without the cast, a byte above 0x7F could turn negative on its way
  // to a Key.
  for (char c : s) keys.push_back(static_cast<std::uint8_t>(c));
  return keys;
}

// Lets a case read as typed text plus special keys. A bare brace list can't be an operand of +,
// which is why the cases spell out std::vector<Key>.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(LineEditorTest, KeyTable) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string line;
  };
  // Most cases type a last letter to show where the cursor stood. In "word left over separators"
  // the cursor goes from 0 to the b at 5 and back to 0, so X replaces the f. Insert mode doesn't
  // outlive an edit: the case before "Ctrl+R toggles insert" ends in insert mode, yet there Ctrl+R
  // turns it on.
  const std::vector<Case> cases = {
      {"typing", text("abc"), "abc"},
      {"overwrite by default", text("abc") + std::vector<Key>{kKeyHome} + text("X"), "Xbc"},
      {"insert mode", text("abc") + std::vector<Key>{kKeyHome, kKeyInsert} + text("XY"), "XYabc"},
      {"Ctrl+R toggles insert", text("abc") + std::vector<Key>{11, 18} + text("X"), "Xabc"},
      {"a move ends insert mode", text("abc") + std::vector<Key>{kKeyInsert, kKeyLeft} + text("X"),
       "abX"},
      {"Ctrl+J ends insert mode",
       text("ab") + std::vector<Key>{kKeyHome, kKeyInsert, 10} + text("X"), "Xb"},
      {"backspace", text("abc") + std::vector<Key>{8}, "ab"},
      {"backspace at position 0 deletes under the cursor",
       text("abc") + std::vector<Key>{kKeyHome, 8}, "bc"},
      {"backspace on empty line", std::vector<Key>{8}, ""},
      {"delete", text("abc") + std::vector<Key>{kKeyHome, kKeyDelete}, "bc"},
      {"delete at end", text("abc") + std::vector<Key>{kKeyDelete}, "abc"},
      {"left and right", text("abc") + std::vector<Key>{kKeyLeft, kKeyLeft, kKeyRight} + text("X"),
       "abX"},
      {"Ctrl+] and Ctrl+\\", text("abc") + std::vector<Key>{29, 29, 28} + text("X"), "abX"},
      {"right at end adds a blank", text("ab") + std::vector<Key>{kKeyRight, kKeyRight}, "ab  "},
      {"left at 0 stays", std::vector<Key>{kKeyLeft} + text("a"), "a"},
      {"end", text("abc") + std::vector<Key>{kKeyHome, kKeyEnd} + text("d"), "abcd"},
      {"Ctrl+N is end", text("abc") + std::vector<Key>{11, 14} + text("d"), "abcd"},
      {"Ctrl+End deletes to the end",
       text("abcdef") + std::vector<Key>{kKeyHome, kKeyRight, kKeyRight, kKeyCtrlEnd}, "ab"},
      {"Ctrl+E", text("abcdef") + std::vector<Key>{kKeyHome, kKeyRight, 5}, "a"},
      {"Esc deletes the line", text("abc") + std::vector<Key>{27} + text("x"), "x"},
      {"Ctrl+U deletes the line", text("abc") + std::vector<Key>{21}, ""},
      {"tab to the next multiple of 8", text("ab") + std::vector<Key>{9} + text("c"), "ab      c"},
      {"tab at a multiple of 8", std::vector<Key>{9} + text("c"), "        c"},
      {"word left", text("foo bar") + std::vector<Key>{kKeyCtrlLeft} + text("X"), "foo Xar"},
      {"word left over separators",
       text("foo, bar") + std::vector<Key>{kKeyHome, kKeyCtrlRight, kKeyCtrlLeft} + text("X"),
       "Xoo, bar"},
      {"word left from a separator", text("foo ,,") + std::vector<Key>{2} + text("X"), "Xoo ,,"},
      {"word right", text("foo bar") + std::vector<Key>{kKeyHome, kKeyCtrlRight} + text("X"),
       "foo Xar"},
      {"word right to the end", text("foo") + std::vector<Key>{kKeyHome, 6} + text("X"), "fooX"},
      {"control codes that type", std::vector<Key>{1, 4, 15, 16, 17, 19, 22, 26},
       "\x01\x04\x0f\x10\x11\x13\x16\x1a"},
      {"function keys do nothing",
       text("a") + std::vector<Key>{kKeyF1, kKeyF1 + 11, 20} + text("b"), "ab"},
      {"beeping keys do nothing",
       text("a") + std::vector<Key>{kKeyUp, kKeyPageDown, 7, 12, kKeyAltCharacter} + text("b"),
       "ab"},
      {"high bytes type", std::vector<Key>{0x82, 0xDB}, "\x82\xDB"},
  };
  for (const Case& c : cases) {
    // Brings the cursor home, so that each line starts at row 1, column 1 and not where the last
    // edit ended.
    console.clearScreen();
    EXPECT_EQ(edit(c.keys), c.line) << c.name;
  }
}

// Seven keys, one beep for each, and none of them puts anything in the line.
TEST_F(LineEditorTest, BeepsForRefusedKeys) {
  EXPECT_EQ(edit({kKeyUp, kKeyDown, kKeyShiftTab, kKeyRefused, kKeyModifiedFunction, 30, 31}), "");
  EXPECT_EQ(terminal.beeps(), 7);
}

TEST_F(LineEditorTest, LineHoldsAtMost255Bytes) {
  EXPECT_EQ(edit(text(std::string(256, 'a'))), std::string(255, 'a'));
  EXPECT_EQ(terminal.beeps(), 1);
  // Overwriting inside a full line is still allowed.
  console.clearScreen();
  EXPECT_EQ(edit(text(std::string(255, 'a')) + std::vector<Key>{kKeyHome} + text("b")),
            "b" + std::string(254, 'a'));
  // Still 1 from the first edit, so the overwrite in the full line added no beep.
  EXPECT_EQ(terminal.beeps(), 1);
}

TEST_F(LineEditorTest, TabOnAFullLineBeepsForEveryBlankRefused) {
  // 251 characters: four blanks fit, four of the eight are refused.
  EXPECT_EQ(edit(text(std::string(251, 'a')) + std::vector<Key>{kKeyHome, kKeyInsert, 9}),
            "    " + std::string(251, 'a'));
  EXPECT_EQ(terminal.beeps(), 4);
}

// Each removal shortens the line by one and would leave an old character behind its end. Without
// blanking, the row would read "bcdeff" instead of "bcde".
TEST_F(LineEditorTest, RemovedCharactersAreBlankedOnScreen) {
  console.setCursor(3, 10);
  EXPECT_EQ(edit(text("abcdef") + std::vector<Key>{kKeyHome, kKeyDelete, kKeyEnd, 8}), "bcde");
  EXPECT_EQ(console.rowText(3), std::string(9, ' ') + "bcde");
}

TEST_F(LineEditorTest, ShowsUnderlineInOverwriteAndBlockInInsertMode) {
  edit(text("a") + std::vector<Key>{kKeyInsert} + text("b"));
  // One entry for each mode, not for each key: typing b after Insert keeps the block.
  const std::vector<CursorMark> expected = {CursorMark::Underline, CursorMark::Block};
  EXPECT_EQ(terminal.marks(), expected);
  // shown() holds what last went out, so the hidden mark is visible there only after the screen is
  // presented.
  console.present();
  EXPECT_EQ(terminal.shown().mark, CursorMark::Hidden);
}

// Columns 57 to 80 take 24 of the 30 characters, and the other six go to row 6. Enter doesn't move
// past them, so the following line end lands on row 6 with that tail still in place.
TEST_F(LineEditorTest, EnterLeavesTheCursorWhereTheLineCursorWas) {
  // A line from column 57 that runs onto the next row; Enter on the first.
  console.setCursor(5, 57);
  std::string typed(30, 'w');
  EXPECT_EQ(edit(text(typed) + std::vector<Key>{kKeyHome}), typed);
  EXPECT_EQ(console.row(), 5);
  EXPECT_EQ(console.column(), 57);
  console.lineEnd();
  EXPECT_EQ(console.row(), 6);
  EXPECT_EQ(console.rowText(6), std::string(6, 'w'));
}

// Eleven characters fit in columns 70 to 80, and the twelfth scrolls the screen, so the line now
// starts on row 23. The editor must move its remembered start up as well, or the redraw after the
// delete would land a row too low. The 14 left split into 11 and 3.
TEST_F(LineEditorTest, LineFollowsTheScreenWhenItScrolls) {
  console.setCursor(24, 70);
  std::string typed = std::string(15, 'a');
  // Deleting the first character redraws the whole line one row higher.
  EXPECT_EQ(edit(text(typed) + std::vector<Key>{kKeyHome, kKeyDelete}), std::string(14, 'a'));
  EXPECT_EQ(console.rowText(23), std::string(69, ' ') + std::string(11, 'a'));
  EXPECT_EQ(console.rowText(24), std::string(3, 'a'));
}

TEST_F(LineEditorTest, CtrlCMovesBehindTheTextAndReturnsNothing) {
  console.setCursor(2, 5);
  // Uses press instead of edit, as Ctrl+C (3) already ends the edit and an added Enter would stay
  // unread.
  press(text("abcd") + std::vector<Key>{kKeyHome, 3});
  EXPECT_EQ(editInputLine(console), std::nullopt);
  EXPECT_EQ(console.row(), 2);
  // The text fills columns 5 to 8, so the cursor ends at 9 although Home had put it back at 5.
  EXPECT_EQ(console.column(), 9);
}

}  // namespace
}  // namespace vortim
