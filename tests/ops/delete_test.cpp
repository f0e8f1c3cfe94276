/*
 * Drives deleteRecord through its questions and checks the database it leaves, the layout of the
 * record it shows and the length of its pauses. The table test goes through expectDialogueLeaves,
 * which also wants the scratch file empty and no file open. The tests after it look at the screen
 * and the clock instead.
 */
#include "dialogue_fixture.h"
#include "store/data_files.h"

namespace vortim {
namespace {

TEST_F(DialogueTest, DeleteRewritesTheDatabaseOnlyWhenEveryMatchIsConfirmed) {
  // One refusal undoes the earlier confirmations: after "y", "n" both SMITH records remain. A
  // completed delete rewrites the other records too, which turns the stored "baker" into BAKER; an
  // abandoned one leaves it in small letters.
  const std::vector<DialogueCase> cases = {
      {"one match among five",
       line("ADAMS") + line("baker") + line("SMITH") + line("CLARK") + line("DAVIS"),
       {"smith", "y"},
       line("ADAMS") + line("BAKER") + line("CLARK") + line("DAVIS")},
      {"both matches confirmed",
       kFive,
       {"smith", "y", "Y"},
       line("ADAMS") + line("BAKER") + line("CLARK")},
      {"the second match refused", kFive, {"smith", "y", "n"}, kFive},
      {"yes abandons", kFive, {"smith", "yes"}, kFive},
      {"an empty answer abandons", kFive, {"smith", ""}, kFive},
      {"the only record", line("SMITH"), {"smith", "y"}, ""},
      {"every record", line("SMITH", 1) + line("SMITH", 2), {"smith", "y", "y"}, ""},
  };
  expectDialogueLeaves(deleteRecord, cases);
  expectDialogueLeaves(deleteRecord, casesWithNoMatch());
}

TEST_F(DialogueTest, DeleteShowsTheWholeRecordInPrintZones) {
  struct Case {
    const char* name;
    std::string record;
    std::vector<std::string> rows;  // from row 17
  };
  // Zones are 14 columns wide and start at 1, 15, 29, 43 and 57; the first is left empty on row
  // 17. The 30-character address runs from column 43 to 72, past the start of the last zone. A
  // positive number has a blank for its sign, so 40 begins at column 58, while -5 begins right at
  // its zone.
  const std::vector<Case> cases = {
      // The city reaches column 57, so the state starts the next row.
      {"negative hours",
       "\"SMITH\",\"Bob\",\"12 Elm St\",\"Peoria\",\"IL\",\"sales\",\"1-2\",-5,\"555\"\r\n",
       {"              SMITH         Bob           12 Elm St     Peoria",
        "IL            sales         1-2           -5            555", "", "",
        "Is this the record you want to delete (y/n)?"}},
      // A whole-width address leaves no zone for the city behind it.
      {"a long address",
       "\"SMITH\",\"Bob\",\"1234 Long Avenue Northwest Apt\",\"Springfiel\",\"IL\",\"sales\","
       "\"123-45-6789\",40,\"555-123-4567\"\r\n",
       {"              SMITH         Bob           1234 Long Avenue Northwest Apt",
        "Springfiel    IL            sales         123-45-6789    40", "555-123-4567", "", "",
        "Is this the record you want to delete (y/n)?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    m.files.setFile(kDbHost, c.record);
    m.terminal.typeLine("smith");
    // Only the name is typed, so nothing is confirmed and the question stays on the screen.
    m.run([&] { deleteRecord(m.program()); });  // waiting at the question
    EXPECT_EQ(m.console.rowText(16), "enter last name you want to look at? smith");
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(m.console.rowText(17 + static_cast<int>(i)), c.rows[i]) << "row " << 17 + i;
    }
  }
}

TEST_F(DialogueTest, ConfirmedDeleteSaysSoForOneSecond) {
  database(line("SMITH") + line("CLARK"));
  answers({"smith", "y"});
  EXPECT_TRUE(run(deleteRecord));
  EXPECT_TRUE(everShown("okay deleting this record"));
  EXPECT_TRUE(everShown("record was deleted for..SMITH...have a nice day"));
  // The menu's pause, the message's, the copy back's.
  EXPECT_EQ(machine.clock.ticks(), 3u * 18u);
}

TEST_F(DialogueTest, DeleteNotFoundSaysSoForOneSecond) {
  database(line("ADAMS"));
  answers({" jones"});
  EXPECT_TRUE(run(deleteRecord));
  EXPECT_EQ(console.rowText(1), "record not found for last name JONES");
  // Two pauses of 18 ticks, one fewer than a confirmed delete, as no copy back follows.
  EXPECT_EQ(machine.clock.ticks(), 36u);
}

}  // namespace
}  // namespace vortim
