/*
 * Drives createRecord with typed answers on a fake host and checks the bytes the database gains,
 * the rows on the screen and the clock ticks spent. The table test builds a new machine for each
 * case, while the others use the one in the fixture. Several tests type too few answers on
 * purpose: the run then stops at the next question and returns false, which leaves that screen to
 * be examined.
 */
#include <algorithm>
#include <optional>

#include "dialogue_fixture.h"
#include "ops/headers.h"
#include "store/data_files.h"

namespace vortim {
namespace {

// The order matters to the expected counts: BAKER is met after one other record, CLARK after two.
const std::string kThree = line("ADAMS") + line("BAKER") + line("CLARK");

struct CreateCase {
  const char* name;
  std::optional<std::string> database;  // nullopt: no file
  std::vector<std::string> answers;
  std::string appended;  // the line the database gains; empty: none
  // The most rows reading "checking records" at one time. One appears for each record passed
  // without a match: 3 for a new name among three records, 1 when the second is the duplicate.
  int checkingLines;
};

TEST_F(DialogueTest, CreateAppendsOneLineOrNothing) {
  // Answer 0 is the name looked up for duplicates, answer 1 the re-entered one that is stored; the
  // rest follow in record order, with the hours at index 8.
  const std::vector<std::string> smith = {"smith",       "smith",       "bob",   "12 Elm St",
                                          "Springfield", "IL",          "sales", "xxx-xx-xxxx",
                                          "40",          "xxx-xxx-xxxx"};
  const std::string smithLine = recordLineOf("SMITH", "bob", "12 Elm St", "Springfiel", "IL",
                                             "sales", "xxx-xx-xxxx", 40, "xxx-xxx-xxxx");
  // Works on a copy, so one case's change never reaches the next. The index must be below the ten
  // answers.
  auto with = [&](std::size_t index, std::string answer) {
    std::vector<std::string> changed = smith;
    changed[index] = std::move(answer);
    return changed;
  };
  auto hoursLine = [](int hours) {
    return recordLineOf("SMITH", "bob", "12 Elm St", "Springfiel", "IL", "sales", "xxx-xx-xxxx",
                        hours, "xxx-xxx-xxxx");
  };
  // The expected lines fix the field widths: 15 for each name, 30 for the address, 10 for the
  // city, 2 for the state, then 7, 12 and 12 around the hours. "Springfield" thus becomes
  // "Springfiel". Quotes around the typed address keep its leading blanks, which count towards the
  // 30. Hours become whole numbers: 37.6 gives 38, but 2.5 gives 2. A duplicate case types one
  // answer, since the dialogue must end there.
  const std::vector<CreateCase> cases = {
      {"empty database", "", smith, smithLine, 0},
      {"missing database", std::nullopt, smith, smithLine, 0},
      {"three records", kThree, smith, smithLine, 3},
      {"duplicate at record 2 of 3", kThree, {"  baker "}, "", 1},
      {"duplicate of the last record", kThree, {"clark"}, "", 2},
      {"names with blanks and small letters", kThree, with(1, "  smith j "),
       recordLineOf("SMITH J", "bob", "12 Elm St", "Springfiel", "IL", "sales", "xxx-xx-xxxx", 40,
                    "xxx-xxx-xxxx"),
       3},
      {"a new name first, an existing one re-entered", kThree, with(1, "adams"),
       recordLineOf("ADAMS", "bob", "12 Elm St", "Springfiel", "IL", "sales", "xxx-xx-xxxx", 40,
                    "xxx-xxx-xxxx"),
       3},
      {"a 20-letter last name", "", with(1, "abcdefghijklmnopqrst"),
       recordLineOf("ABCDEFGHIJKLMNO", "bob", "12 Elm St", "Springfiel", "IL", "sales",
                    "xxx-xx-xxxx", 40, "xxx-xxx-xxxx"),
       0},
      {"fields cut to their widths",
       "",
       {"smith", "smith", "Bartholomew Jonathan", "\"  1234 Long Avenue Northwest Apartment 5\"",
        "Springfield", "ILL", "marketing", "123-45-6789-0", "40", "555-123-4567 x9"},
       recordLineOf("SMITH", "Bartholomew Jon", "  1234 Long Avenue Northwest A", "Springfiel",
                    "IL", "marketi", "123-45-6789-", 40, "555-123-4567"),
       0},
      {"hours 37.6", "", with(8, "37.6"), hoursLine(38), 0},
      {"hours 2.5", "", with(8, "2.5"), hoursLine(2), 0},
      {"hours -5", "", with(8, "-5"), hoursLine(-5), 0},
      {"hours empty", "", with(8, ""), hoursLine(0), 0},
      {"trailing blanks dropped", "", with(2, "bob  "), smithLine, 0},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    // No file and an empty file are different starts; only the first makes the dialogue create the
    // file, whose mode is checked below.
    if (c.database) m.files.setFile(kDbHost, *c.database);
    for (const std::string& a : c.answers) m.terminal.typeLine(a);
    // Counted on the screen when the check meets the end of the file (its
    // last read) and at the end (a duplicate's message stays).
    int checking = 0;
    auto countChecking = [&] {
      int shown = 0;
      for (int r = 1; r <= 24; ++r) shown += m.console.rowText(r) == "checking records";
      // The highest count is kept because the rows are gone by the time a created record is
      // reported on row 1.
      checking = std::max(checking, shown);
    };
    m.files.onCall = [&](FileCall call) {
      if (call == FileCall::Read) countChecking();
    };
    // Set only if createRecord comes back; a run that ends while waiting for keys leaves it false.
    bool returned = false;
    m.run([&] {
      createRecord(m.program());
      returned = true;
    });
    EXPECT_TRUE(returned);
    countChecking();
    EXPECT_EQ(m.terminal.keysLeft(), 0u);
    // The old bytes must stand unchanged in front of the new line. For a duplicate nothing is
    // appended, so the file must be exactly as before.
    EXPECT_EQ(m.files.contents(kDbHost), c.database.value_or("") + c.appended);
    if (!c.database && !c.appended.empty()) {
      EXPECT_EQ(m.files.mode(kDbHost), 0600u);
    }
    EXPECT_EQ(checking, c.checkingLines);
    EXPECT_EQ(m.files.openHandles(), 0u);
    if (!c.appended.empty()) {
      EXPECT_EQ(m.console.rowText(1), "record was created");
      EXPECT_EQ(m.console.row(), 2);
    }
  }
}

TEST_F(DialogueTest, DuplicateIsNamedAndStaysThreeSeconds) {
  database(kThree);
  answers({"baker"});
  EXPECT_TRUE(run(createRecord));
  EXPECT_EQ(rows(1, 6), (std::vector<std::string>{
                            "please enter last name you want to create? baker",
                            "checking records",
                            "",
                            "sorry database already contains, last name BAKER",
                            "",
                            "",
                        }));
  // One tick more than three times the 18 of a one-second pause, so 3 * 18 would not match here.
  EXPECT_EQ(machine.clock.ticks(), 55u);
  EXPECT_EQ(database(), kThree);
}

TEST_F(DialogueTest, CreateScreenAsksForTheLastNameAgain) {
  database(kThree);
  answers({"smith"});
  EXPECT_FALSE(run(createRecord));  // waiting at "re-enter last name"
  EXPECT_TRUE(everShown("thats a valid name, lets create the record"));
  for (int r = 1; r <= 17; ++r) {
    // The console's rows come back without trailing blanks, so the header line is trimmed before
    // the comparison.
    std::string expected(kCreateHeader.lines[Screen::index(r)]);
    EXPECT_EQ(console.rowText(r), trimTrailingBlanks(expected)) << "row " << r;
  }
  EXPECT_EQ(rows(18, 23), (std::vector<std::string>{
                              "Put the Middle Initial of person on end of last name",
                              "EXAMPLE: bob j smith, enter his last name as smithj",
                              "",
                              "",
                              "re-enter last name?",
                              "",
                          }));
  // The question has 19 characters and one blank follows, which puts the cursor in column 21.
  EXPECT_EQ(console.column(), 21);
  // One second with the valid-name message, one with the hints.
  EXPECT_EQ(machine.clock.ticks(), 36u);
}

TEST_F(DialogueTest, EmptyReEnteredNameShowsTheCreateScreenAgain) {
  database(kThree);
  // Both the empty answer and the one of blanks are refused. The screen is drawn anew each time,
  // so "jones" still lands on row 22 instead of further down.
  answers({"smith", "", "   ", "jones"});
  EXPECT_FALSE(run(createRecord));  // waiting at "enter first name"
  EXPECT_TRUE(everShown("thats invalid, last name must be 1 char minimum"));
  EXPECT_EQ(console.rowText(22), "re-enter last name? jones");
  EXPECT_EQ(console.rowText(23), "enter first name?");
  // Each create screen opens the append channel again; the one before it was
  // closed, so only that channel's file is open, and nothing was written.
  EXPECT_TRUE(machine.channels().isOpen(kNewRecordChannel));
  EXPECT_EQ(machine.files.openHandles(), 1u);
  EXPECT_EQ(database(), kThree);
}

TEST_F(DialogueTest, RefusedAnswersAreAskedAgainKeepingTheRest) {
  // Each refused answer is followed by its replacement, and only that question is repeated. 32768
  // and -32769 lie just outside the signed 16-bit range; 32767.4 rounds to 32767 and fits.
  answers({"smith", "smith", "bo\"b", "bob", "12 Elm St", "Springfield", "IL", "sales",
           "xxx-xx-xxxx", "32768", "-32769", "32767.4", "xxx-xxx-xxxx"});
  EXPECT_TRUE(run(createRecord));
  EXPECT_TRUE(everShown(kDoubleQuoteRefused));
  EXPECT_EQ(database(), recordLineOf("SMITH", "bob", "12 Elm St", "Springfiel", "IL", "sales",
                                     "xxx-xx-xxxx", 32767, "xxx-xxx-xxxx"));
}

TEST_F(DialogueTest, RefusalsUseTheRowsOfAFailedConversion) {
  answers(
      {"smith", "smith", "bob", "12 Elm St", "Springfield", "IL", "sales", "xxx-xx-xxxx", "32768"});
  EXPECT_FALSE(run(createRecord));  // asking for the hours again
  // Rows are counted upwards from the cursor, so the test does not depend on where the question
  // stands.
  int r = console.row();
  EXPECT_EQ(console.rowText(r), "enter hours worked?");
  EXPECT_EQ(console.rowText(r - 1), "Redo from start");
  EXPECT_EQ(console.rowText(r - 2), "Overflow");
  EXPECT_EQ(console.rowText(r - 3), "");
  EXPECT_EQ(console.rowText(r - 4), "enter hours worked? 32768");
  EXPECT_EQ(database(), "");  // nothing written while the answers are asked
}

TEST_F(DialogueTest, CheckingRecordsIsShownWhileTheCheckRuns) {
  std::string many;
  // No generated name is SMITH, so the check must read all of at least four blocks, 100 ms at the
  // 25 ms set below.
  for (int i = 0; many.size() < 4 * kChannelBlockSize; ++i)
    many += line("NAME" + std::to_string(i));
  database(many);
  answers({"smith"});
  // Each block read of the database takes 25 ms.
  machine.files.onCall = [&](FileCall call) {
    if (call == FileCall::Read) machine.clock.advance(Milliseconds(25));
  };
  // The result is left unchecked: with one answer typed, the run ends at the next question.
  run(createRecord);
  int framesDuringCheck = 0;
  for (const Screen& frame : machine.terminal.frames()) {
    std::string checking = "checking records";
    // A frame's rows keep their full width, unlike the console's, so the text is padded before
    // comparing.
    checking.resize(kScreenColumns, ' ');
    framesDuringCheck += frame.rowText(2) == checking;
  }
  // About every 30 ms of the check's 100 or so: neither once per line nor
  // only at the end.
  EXPECT_GE(framesDuringCheck, 2);
  EXPECT_LE(framesDuringCheck, 10);
}

}  // namespace
}  // namespace vortim
