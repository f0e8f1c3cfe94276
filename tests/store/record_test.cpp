/*
 * Checks how a record keeps text and hours, and which texts and numbers may enter one. Text goes
 * in through storeField, which cuts it to the field, or storeItem, which also keeps a longer text
 * whole; fieldText then reads back the full field width, while recordText gives the whole text
 * without trailing blanks. The remaining tests cover the trimming and capital rules, matching by
 * last name, rounding of hours, and the bytes a record line cannot carry. Every test builds its
 * own values, so they can run in any order.
 */
#include "store/record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fakes/fake_host.h"
#include "runtime/number_syntax.h"

namespace vortim {
namespace {

// The shared record is made as PersonRecord{}; what it holds then is the
// type's business, so the type is checked, through what the program reads.
TEST(RecordTest, AValueInitialisedRecordIsAllZero) {
  const PersonRecord record{};
  for (Field field : kTextFields) {
    EXPECT_EQ(fieldText(record, field), std::string(fieldWidth(field), '\0'))
        << static_cast<int>(field);
    // Only blanks are dropped from the end of a text, so a field of zero bytes comes back at its
    // full width here too.
    EXPECT_EQ(recordText(record, field), std::string(fieldWidth(field), '\0'))
        << static_cast<int>(field);
  }
  EXPECT_EQ(record.hoursWorked, 0);
}

TEST(RecordTest, FieldsHaveTheirWidths) {
  struct Case {
    Field field;
    std::size_t width;
  };
  for (Case c : {Case{Field::LastName, 15}, Case{Field::FirstName, 15}, Case{Field::Address, 30},
                 Case{Field::City, 10}, Case{Field::State, 2}, Case{Field::Dept, 7},
                 Case{Field::Ssn, 12}, Case{Field::Phone, 12}}) {
    PersonRecord record{};
    EXPECT_EQ(fieldWidth(c.field), c.width);
    // An empty text fills the field with blanks, which tells a field stored as empty from one
    // never stored, still all zero bytes.
    storeField(record, c.field, "");
    EXPECT_EQ(fieldText(record, c.field), std::string(c.width, ' '));
  }
}

TEST(RecordTest, StoreFieldPadsCutsAndLeavesTheOtherFields) {
  PersonRecord record{};
  // City holds 10 bytes and this text has 11, so the last letter is lost.
  storeField(record, Field::City, "Springfield");
  EXPECT_EQ(fieldText(record, Field::City), "Springfiel");
  storeField(record, Field::Address, std::string(40, 'a'));
  EXPECT_EQ(fieldText(record, Field::Address), std::string(30, 'a'));
  storeField(record, Field::State, "I");
  EXPECT_EQ(fieldText(record, Field::State), "I ");
  // Leading blanks count as text: these 11 bytes stay in front and 19 blanks fill up the 30.
  storeField(record, Field::Address, "  12 Elm St");
  EXPECT_EQ(fieldText(record, Field::Address), "  12 Elm St" + std::string(19, ' '));
  // The neighbours must survive the stores above: City keeps its cut text, and Phone, never
  // stored, is still zero bytes.
  EXPECT_EQ(fieldText(record, Field::City), "Springfiel");
  EXPECT_EQ(record.hoursWorked, 0);
  EXPECT_EQ(fieldText(record, Field::Phone), std::string(12, '\0'));
}

TEST(RecordTest, TextRules) {
  struct Case {
    std::string in;
    std::string trailing, leading, upper, normalised;
  };
  // Only the space counts as a blank, so tabs and NUL bytes stay at either end. Only a to z change
  // case: bytes above 0x7F stay, as do the backquote and the brace, which sit just outside that
  // range. Texts with NUL bytes need an explicit length, or the literal would end at the first
  // one.
  for (const Case& c : {
           Case{"  smith j ", "  smith j", "smith j ", "  SMITH J ", "SMITH J"},
           Case{"   ", "", "", "   ", ""},
           Case{"", "", "", "", ""},
           Case{"ab\t", "ab\t", "ab\t", "AB\t", "AB\t"},
           Case{std::string("\0 x\0", 4), std::string("\0 x\0", 4), std::string("\0 x\0", 4),
                std::string("\0 X\0", 4), std::string("\0 X\0", 4)},
           Case{"o'brien-2", "o'brien-2", "o'brien-2", "O'BRIEN-2", "O'BRIEN-2"},
           Case{"\xE9t\x81z{`", "\xE9t\x81z{`", "\xE9t\x81z{`", "\xE9T\x81Z{`", "\xE9T\x81Z{`"},
       }) {
    EXPECT_EQ(trimTrailingBlanks(c.in), c.trailing) << c.in;
    EXPECT_EQ(trimLeadingBlanks(c.in), c.leading) << c.in;
    EXPECT_EQ(toUpperCase(c.in), c.upper) << c.in;
    EXPECT_EQ(normaliseLastName(c.in), c.normalised) << c.in;
  }
}

TEST(RecordTest, RecordsMatchComparesTrimmedBytes) {
  PersonRecord record{};
  storeField(record, Field::LastName, "SMITH");
  EXPECT_TRUE(recordsMatch("SMITH", record));
  // Trailing blanks of the searched name do not count, but a leading blank, a shorter name or
  // another case makes it differ.
  EXPECT_TRUE(recordsMatch("SMITH   ", record));
  EXPECT_FALSE(recordsMatch("SMIT", record));
  EXPECT_FALSE(recordsMatch("smith", record));
  EXPECT_FALSE(recordsMatch(" SMITH", record));

  // Stored cut to 15, searched with all 20: never found.
  std::string longName(20, 'Q');
  storeField(record, Field::LastName, longName);
  EXPECT_FALSE(recordsMatch(longName, record));
  EXPECT_TRUE(recordsMatch(longName.substr(0, 15), record));
}

TEST(RecordTest, HoursRoundToEven) {
  struct Case {
    float x;
    int hours;
  };
  // A half goes to the even neighbour, so 37.5 and 38.5 both give 38. By the same rule -32768.5
  // gives -32768, which still fits 16 bits.
  for (Case c : {Case{40, 40}, Case{37.6f, 38}, Case{37.5f, 38}, Case{38.5f, 38}, Case{-2.5f, -2},
                 Case{0.4f, 0}, Case{32767.4f, 32767}, Case{-32768.5f, -32768}}) {
    // No case expects 1, so a result that was never written would show.
    std::int16_t hours = 1;
    EXPECT_EQ(roundToInteger16(c.x, hours), NumberFailure::None) << c.x;
    EXPECT_EQ(hours, c.hours) << c.x;
  }
}

// The hours prompt refuses these with "Overflow" and asks again, so no
// record ever holds them.
TEST(RecordTest, TypedHoursOutOfRangeDoNotRound) {
  // 32767.5 lies halfway and its even neighbour is 32768, one past the largest 16-bit value;
  // -32768.6 rounds to -32769.
  for (float x : {32767.5f, -32768.6f, 1e30f}) {
    // On overflow the caller's value stays as it was.
    std::int16_t hours = 7;
    EXPECT_EQ(roundToInteger16(x, hours), NumberFailure::Overflow) << x;
    EXPECT_EQ(hours, 7) << x;
  }
}

// The two bytes that break a record line when it is read back: a double
// quote ends its item, a Ctrl-Z ends the data.
TEST(RecordTest, OnlyTextsWithoutDoubleQuotesOrCtrlZFitARecordLine) {
  struct Case {
    std::string text;
    bool fits;
  };
  // Commas, apostrophes, NUL and the bytes on either side of Ctrl-Z (0x19 and 0x1B) pass; a
  // refused byte counts wherever it stands.
  for (const Case& c : {
           Case{"", true},
           Case{"O'Brien, Jr.", true},
           Case{"\x19\x1B\x7F\xFF\t", true},
           Case{std::string("a\0b", 3), true},
           Case{"12 \"Elm\" St", false},
           Case{"\"", false},
           Case{"\x1A", false},
           Case{"SMI\x1ATH", false},
           Case{"ends in Ctrl-Z\x1A", false},
       }) {
    EXPECT_EQ(fitsRecordLine(c.text), c.fits) << c.text;
  }
}

// The refusal names every byte that fitsRecordLine refuses, in the form the
// operator knows it by, and fits one screen row.
TEST(RecordTest, TheRefusalNamesWhatIsRefused) {
  struct Refused {
    char byte;
    std::string_view named;
  };
  for (Refused r : {Refused{'"', "double quote (\")"}, Refused{'\x1A', "Ctrl+Z"}}) {
    EXPECT_FALSE(fitsRecordLine(std::string(1, r.byte)));
    EXPECT_NE(kDoubleQuoteRefused.find(r.named), std::string_view::npos) << r.named;
  }
  EXPECT_LE(kDoubleQuoteRefused.size(), 79u);
}

}  // namespace
}  // namespace vortim

namespace vortim {
namespace {

TEST(RecordTest, ItemsLongerThanTheirFieldAreKeptWholeTypedAnswersAreCut) {
  PersonRecord record{};
  const std::string address(44, 'a');
  // The 44 letters outlast the 30-byte field, while the three blanks behind them are dropped even
  // from the whole text.
  storeItem(record, Field::Address, address + "   ");
  EXPECT_EQ(fieldText(record, Field::Address), std::string(30, 'a'));
  EXPECT_EQ(recordText(record, Field::Address), address);
  storeItem(record, Field::City, "Springfield");
  EXPECT_EQ(recordText(record, Field::City), "Springfield");

  // A copy is a record of its own.
  PersonRecord copy = record;
  // A typed answer replaces the long text of its own field only; City keeps its whole text, and so
  // does the copy made before.
  storeField(record, Field::Address, "12 Elm St");
  EXPECT_EQ(recordText(record, Field::Address), "12 Elm St");
  EXPECT_EQ(recordText(copy, Field::Address), address);
  EXPECT_EQ(recordText(record, Field::City), "Springfield");
  copy = PersonRecord{};
  EXPECT_EQ(recordText(copy, Field::City), std::string(10, '\0'));

  // Trailing blanks do not make a text long, and a short item drops a whole text.
  storeItem(record, Field::State, "IL        ");
  EXPECT_EQ(recordText(record, Field::State), "IL");
  // City still held the whole "Springfield" here, which must not show through the shorter text.
  storeItem(record, Field::City, "Rome");
  EXPECT_EQ(recordText(record, Field::City), "Rome");
}

TEST(RecordTest, UpperCaseLastNameTurnsTheWholeTextToCapitals) {
  PersonRecord record{};
  // These 24 letters exceed the 15 of the field, so capitals must reach both the field and the
  // whole text. Matching looks at the 15 bytes alone, so the full name does not find the record.
  storeItem(record, Field::LastName, "vanderbiltschmidt-o'hara");
  upperCaseLastName(record);
  EXPECT_EQ(recordText(record, Field::LastName), "VANDERBILTSCHMIDT-O'HARA");
  EXPECT_EQ(fieldText(record, Field::LastName), "VANDERBILTSCHMI");
  EXPECT_TRUE(recordsMatch("VANDERBILTSCHMI", record));
  EXPECT_FALSE(recordsMatch("VANDERBILTSCHMIDT-O'HARA", record));
  storeItem(record, Field::LastName, "smith");
  upperCaseLastName(record);
  EXPECT_EQ(recordText(record, Field::LastName), "SMITH");
}

}  // namespace
}  // namespace vortim
