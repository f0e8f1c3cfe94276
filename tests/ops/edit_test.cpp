/*
 * Runs the edit dialogue on scripted keyboard answers and checks the database bytes, the screen
 * rows and the clock ticks it leaves. A script gives the last name, then an answer for each match,
 * and after a yes the eight field answers. The table test looks only at the file before and after.
 * The screen tests stop the script early, so that the run halts at a chosen question while its
 * rows are still showing. The not-found test builds its own machine for each database, because one
 * of them has no file at all.
 */
#include <optional>

#include "dialogue_fixture.h"
#include "store/data_files.h"

namespace vortim {
namespace {

// What a completed edit leaves when no field is changed: the rewrite puts last names in capitals,
// in records that did not match as well.
const std::string kFiveInCapitals =
    line("ADAMS") + line("BAKER") + line("SMITH", 10) + line("CLARK") + line("SMITH", 20);

// One empty answer for each of the eight questions, in the order first name, address, city, state,
// dept, ssn, hours, phone.
const std::vector<std::string> kKeepAll(8, "");

// Both lists are taken by value, so joining answers never alters a shared constant such as
// kKeepAll.
std::vector<std::string> edited(std::vector<std::string> head, std::vector<std::string> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(DialogueTest, EditRewritesTheDatabaseOnlyWhenEveryMatchIsConfirmed) {
  const std::vector<std::string> newValues = {"Robert", "9 Oak Rd",    "Peoria", "il",
                                              "acct",   "987-65-4321", "37.6",   "555-000-1111"};
  // The last name is not among the questions and stays SMITH. The typed hours 37.6 are stored as
  // the whole number 38.
  const std::string smith10New =
      "\"SMITH\",\"Robert\",\"9 Oak Rd\",\"Peoria\",\"il\",\"acct\",\"987-65-4321\",38,"
      "\"555-000-1111\"\r\n";
  auto withHours = [](std::string hours) {
    std::vector<std::string> a = kKeepAll;
    // Index 6 is the seventh question, the hours; the other seven answers stay empty and keep
    // their fields.
    a[6] = std::move(hours);
    return a;
  };
  // Each case holds a name, the database before, the answers and the database after. Refusing the
  // second match also drops the values typed for the first, and the names are not even
  // capitalised. A rejected answer uses up a line: with 40000 and then 12 there are nine field
  // answers instead of eight.
  const std::vector<DialogueCase> cases = {
      {"both matches confirmed", kFive,
       edited(edited({"smith", "y"}, newValues), edited({"Y"}, kKeepAll)),
       line("ADAMS") + line("BAKER") + smith10New + line("CLARK") + line("SMITH", 20)},
      {"the second match refused", kFive, edited(edited({"smith", "y"}, newValues), {"n"}), kFive},
      {"yes abandons", kFive, {"smith", "yes"}, kFive},
      {"an empty answer abandons", kFive, {"smith", ""}, kFive},
      {"empty answers keep every field", kFive,
       edited(edited({"smith", "y"}, kKeepAll), edited({"y"}, kKeepAll)), kFiveInCapitals},
      {"a quoted blank clears a field",
       line("SMITH"),
       {"smith", "y", "", "\" \"", "", "", "", "", "", ""},
       "\"SMITH\",\"Bob\",\"\",\"City\",\"IL\",\"sales\",\"123-45-6789\",40,"
       "\"555-123-4567\"\r\n"},
      {"hours 0 kept", line("SMITH"), edited({"smith", "y"}, withHours("0")), line("SMITH")},
      {"hours 0.3 stored as 0", line("SMITH"), edited({"smith", "y"}, withHours("0.3")),
       line("SMITH", 0)},
      {"hours -5 stored", line("SMITH"), edited({"smith", "y"}, withHours("-5")),
       line("SMITH", -5)},
      {"hours out of range asked again", line("SMITH"),
       edited({"smith", "y"}, edited({"", "", "", "", "", "", "40000", "12"}, {""})),
       line("SMITH", 12)},
      {"a double quote asked again", line("SMITH"),
       edited({"smith", "y"}, edited({"Bo\"b", "Rob"}, std::vector<std::string>(7, ""))),
       "\"SMITH\",\"Rob\",\"12 Elm St\",\"City\",\"IL\",\"sales\",\"123-45-6789\",40,"
       "\"555-123-4567\"\r\n"},
  };
  expectDialogueLeaves(editRecord, cases);
  expectDialogueLeaves(editRecord, casesWithNoMatch());
}

TEST_F(DialogueTest, EditShowsAnEmptyLinePerOtherRecordThenTheMatch) {
  database(line("ADAMS") + line("BAKER") + line("CLARK") + line("DAVIS") +
           "\"SMITH\",\"Bob\",\"12 Elm St\",\"Springfiel\",\"IL\",\"sales\",\"1\",40,\"2\"\r\n");
  // The blanks typed around the name show in the echoed row but do not prevent the match, and
  // neither do the small letters.
  answers({"  smith "});
  EXPECT_FALSE(run(editRecord));  // waiting at the question
  EXPECT_EQ(console.rowText(15), "");
  EXPECT_EQ(console.rowText(16), "enter last name you want to look at?   smith");
  // One empty row for each of ADAMS, BAKER, CLARK and DAVIS, which moves the match from row 17 to
  // row 21.
  for (int r = 17; r <= 20; ++r) EXPECT_EQ(console.rowText(r), "") << "row " << r;
  EXPECT_EQ(console.rowText(21), "              SMITH         Bob           12 Elm St");
  EXPECT_EQ(console.rowText(22), "");
  EXPECT_EQ(console.rowText(23), "Do you want to EDIT this record (y/n)?");
  // The four records before it wait in the scratch channel's block.
  EXPECT_EQ(scratch(), "");
}

TEST_F(DialogueTest, ConfirmedEditClearsTheScreenForTheEightQuestions) {
  database(line("SMITH"));
  // Seven empty answers for eight questions, so the run stops at the last one before the copy back
  // can clear the screen.
  answers({"smith", "y", "", "", "", "", "", "", ""});
  EXPECT_FALSE(run(editRecord));  // waiting at the phone
  EXPECT_EQ(rows(1, 8), (std::vector<std::string>{
                            "enter correct first name or <enter> for no change?",
                            "enter correct address or <enter> for no change?",
                            "enter correct city or <enter> for no change?",
                            "enter correct state or <enter> for no change?",
                            "enter correct dept worked or <enter> for no change?",
                            "enter correct ssn or <enter> for no change?",
                            "enter correct hours worked or <enter> for no change?",
                            "enter correct phone as xxx-xxx-xxxx or <enter> for no change?",
                        }));
}

TEST_F(DialogueTest, EditEndsWithItsMessageThenTheCopyBack) {
  database(line("SMITH"));
  answers({"smith", "y", "", "", "", "", "", "", "", ""});
  EXPECT_TRUE(run(editRecord));
  // Searches what was shown during the run, since the final screen no longer holds the message.
  EXPECT_TRUE(everShown("record was change for SMITH...have a nice day"));
  // The menu's pause, the copy back's pause: two seconds from the start.
  EXPECT_EQ(machine.clock.ticks(), 18u + 18u);
  EXPECT_EQ(console.rowText(1), "");  // the copy back leaves the screen cleared
}

TEST_F(DialogueTest, EditNotFoundSaysSoForOneSecond) {
  // No matching record, an empty file and no file must all give the same message.
  for (std::optional<std::string> db :
       {std::optional<std::string>(line("ADAMS")), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    FakeMachine m;
    if (db) m.files.setFile(kDbHost, *db);
    m.terminal.typeLine("jones");
    m.run([&] { editRecord(m.program()); });
    EXPECT_EQ(m.console.rowText(1), "record not found for the last name JONES");
    EXPECT_EQ(m.console.rowText(2), "");
    EXPECT_EQ(m.clock.ticks(), 36u);
    // A missing file and an empty one both compare as empty here; the next check tells them apart
    // and proves that the lookup creates no file.
    EXPECT_EQ(m.files.contents(kDbHost), db.value_or(""));
    EXPECT_EQ(m.files.hasFile(kDbHost), db.has_value());
  }
}

}  // namespace
}  // namespace vortim
