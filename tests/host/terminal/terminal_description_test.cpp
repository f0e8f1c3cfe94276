/*
 * Checks what a terminal's terminfo entry yields: cursor shape strings, key strings, keypad
 * switches and whether the cursor can be addressed. describeTerminal looks a name up, and
 * cursorShapesFor takes that result together with the name to choose the shapes. One test compiles
 * its own entries with tic and points TERMINFO at them, so the variable has to be set before the
 * lookups and cleared after them. The last test covers how a locale's character set name becomes
 * an input encoding.
 */
#include "host/terminal/terminal_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fakes/scratch_folder.h"
#include "host/terminal/locale_encoding.h"

namespace vortim {
namespace {

// Bytes and key must match in the same entry, so a string bound to another key does not count.
bool declares(const TerminalDescription& description, const std::string& bytes, Key key) {
  return std::any_of(description.keys.begin(), description.keys.end(), [&](const KeyString& entry) {
    return entry.bytes == bytes && entry.key == key;
  });
}

// These descriptions come with ncurses-base, on every Debian system.
TEST(TerminalDescriptionTest, XtermDescribesShapesKeysAndAddressing) {
  TerminalDescription xterm = describeTerminal("xterm-256color");
  ASSERT_TRUE(xterm.known);
  EXPECT_TRUE(xterm.addressable);
  // Se is xterm's steady block, not DECSCUSR 0 (a blinking one).
  EXPECT_EQ(xterm.shapes, (CursorShapes{"\x1b[4 q", "\x1b[2 q", "\x1b[2 q"}));
  // Up is listed in its ESC O form, which xterm sends in application cursor mode. The ?1h in
  // keypad.on below switches that mode on, so these key strings hold only after it was sent.
  EXPECT_TRUE(declares(xterm, "\x1bOA", kKeyUp));
  EXPECT_TRUE(declares(xterm, "\x1b[3~", kKeyDelete));
  EXPECT_TRUE(declares(xterm, "\x1b[1;5D", kKeyCtrlLeft));
  // The entry's own strings win over the guess by name, whose set restores with 0 where the entry
  // has 2.
  EXPECT_EQ(cursorShapesFor(xterm, "xterm-256color"), xterm.shapes);
  EXPECT_EQ(xterm.keypad.on, "\x1b[?1h\x1b=");
  EXPECT_EQ(xterm.keypad.off, "\x1b[?1l\x1b>");
}

TEST(TerminalDescriptionTest, ShapesOnlyWhereTheDescriptionHasThem) {
  struct Case {
    const char* term;
    CursorShapes shapes;
  };
  const Case cases[] = {
      {"screen", CursorShapes::None},  // its name alone once meant DECSCUSR
      {"vt100", CursorShapes::None},
      {"linux", CursorShapes::LinuxConsole},
      {"tmux-256color", CursorShapes{"\x1b[4 q", "\x1b[2 q", "\x1b[2 q"}},
      // Unknown to the system: the guess by name stands.
      {"xterm-no-such-variant", CursorShapes::Decscusr},
      {"no-such-terminal", CursorShapes::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cursorShapesFor(describeTerminal(c.term), c.term), c.shapes) << c.term;
  }
}

TEST(TerminalDescriptionTest, AddressingAndUnknownTerminals) {
  TerminalDescription dumb = describeTerminal("dumb");
  EXPECT_TRUE(dumb.known);
  EXPECT_FALSE(dumb.addressable);
  TerminalDescription unknown = describeTerminal("no-such-terminal");
  EXPECT_FALSE(unknown.known);
  // A name without an entry still counts as addressable, so addressable does not tell whether an
  // entry was found; known does.
  EXPECT_TRUE(unknown.addressable);
  EXPECT_TRUE(unknown.keys.empty());
  EXPECT_FALSE(describeTerminal("").known);
  EXPECT_TRUE(describeTerminal("vt100").addressable);
}

// Descriptions compiled into a private TERMINFO: each with its own Ss.
TEST(TerminalDescriptionTest, AShapeStringIsUsedOnlyWhenItTakesOneNumber) {
  ScratchFolder scratch;
  struct Case {
    const char* name;
    const char* set;  // as terminfo source writes it
    bool used;
  };
  // %p1 pushes the first number and %d prints it. In the arithmetic row 4 is greater than 2 and
  // takes the first branch, while 2 takes the else branch. The refused rows want a string, a
  // second parameter, a string length or an operator that does not exist.
  const Case cases[] = {
      {"shape-number", "\\E[%p1%d q", true},
      {"shape-arithmetic", "\\E[%?%p1%{2}%>%t%p1%d%e%p1%2d%; q", true},
      {"shape-text", "\\E[%p1%s q", false},
      {"shape-second", "\\E[%p2%d q", false},
      {"shape-length", "\\E[%p1%l%d q", false},
      {"shape-unknown", "\\E[%p1%Z q", false},
  };
  std::string source;
  for (const Case& c : cases) {
    // use= fills in only what the entry has not set itself, so the Ss written here wins over the
    // inherited one.
    source += std::string(c.name) + "|test,\n\tSs=" + c.set + ", Se=\\E[2 q, use=xterm-256color,\n";
  }
  scratch.write("test.src", source);
  // Without -x tic would drop Ss and Se, which are not among the standard capability names.
  std::string command =
      "tic -x -o '" + (scratch / "terminfo") + "' '" + (scratch / "test.src") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "tic could not compile the descriptions";
  ::setenv("TERMINFO", (scratch / "terminfo").c_str(), 1);
  for (const Case& c : cases) {
    TerminalDescription description = describeTerminal(c.name);
    // A refused shape string does not spoil the rest of the entry, which is still found.
    EXPECT_TRUE(description.known) << c.name;
    EXPECT_EQ(description.shapes.empty(), !c.used) << c.name;
    if (c.used) {
      EXPECT_EQ(description.shapes.underline.substr(0, 2), "\x1b[") << c.name;
    } else {
      EXPECT_EQ(cursorShapesFor(description, c.name), CursorShapes::None) << c.name;
    }
  }
  ::unsetenv("TERMINFO");
}

TEST(LocaleEncodingTest, EncodingOfTheLocalesCharacterSet) {
  EXPECT_EQ(inputEncodingFor("UTF-8").kind, InputEncoding::Kind::Utf8);
  EXPECT_EQ(inputEncodingFor("utf8").kind, InputEncoding::Kind::Utf8);
  // This is the name glibc gives the C locale's character set, plain ASCII.
  InputEncoding c = inputEncodingFor("ANSI_X3.4-1968");
  EXPECT_EQ(c.kind, InputEncoding::Kind::Utf8OrSingleByte);
  // The table starts at byte 0x80, so byte 0xFC is at index 0x7C.
  EXPECT_EQ(c.upperHalf[0xFC - 0x80], U'\u00fc');
  InputEncoding latin1 = inputEncodingFor("ISO-8859-1");
  EXPECT_EQ(latin1.kind, InputEncoding::Kind::SingleByte);
  EXPECT_EQ(latin1.upperHalf, InputEncoding::latin1().upperHalf);
  // Latin-9 has the euro sign where Latin-1 has the currency sign.
  EXPECT_EQ(inputEncodingFor("ISO-8859-15").upperHalf[0xA4 - 0x80], U'\u20ac');
  EXPECT_EQ(inputEncodingFor("KOI8-R").upperHalf[0xC1 - 0x80], U'\u0430');
  // A character set that iconv does not know: every upper byte refused.
  InputEncoding unknown = inputEncodingFor("NO-SUCH-CHARSET");
  EXPECT_EQ(unknown.kind, InputEncoding::Kind::SingleByte);
  // A zero in the table marks a byte that has no character.
  EXPECT_EQ(unknown.upperHalf, decltype(unknown.upperHalf){});
  EXPECT_TRUE(isUtf8Codeset("UTF-8"));
  EXPECT_FALSE(isUtf8Codeset("ISO-8859-1"));
}

}  // namespace
}  // namespace vortim
