#include "store/scratch.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_host.h"
#include "store/data_files.h"

namespace vortim {
namespace {

const std::string kDbHost = "/drive_c/wtools/db.fil";
const std::string kScratchHost = "/drive_c/wtools/ndb.fil";

std::string line(std::string_view lastName, std::string_view city = "City") {
  return "\"" + std::string(lastName) + "\",\"Bob\",\"12 Elm St\",\"" + std::string(city) +
         "\",\"IL\",\"sales\",\"123-45-6789\",40,\"555-123-4567\"\r\n";
}

class ScratchTest : public ::testing::Test {
 protected:
  FakeMachine machine;
  bool copyBack() {
    bool returned = false;
    machine.terminal.typeAt(60000, "k");  // for a report's key wait
    machine.run([&] {
      copyScratchBack(machine.console, machine.channels(), machine.record);
      returned = true;
    });
    return returned;
  }
};

TEST_F(ScratchTest, CopyBackReplacesTheDatabaseWithTheScratchRecords) {
  struct Case {
    const char* name;
    std::string scratch;
    std::string database;
  };
  const Case cases[] = {
      {"in order, nothing else kept", line("A") + line("B") + line("C"),
       line("A") + line("B") + line("C")},
      {"last names in capitals, the rest as read",
       "\"o'brien-2\",\"bob  \",\"  12 Elm "
       "St\",\"Springfield\",\"IL\",\"sales\",\"1\",40,\"2\"\r\n",
       "\"O'BRIEN-2\",\"bob\",\"  12 Elm St\",\"Springfiel\",\"IL\",\"sales\",\"1\",40,\"2\"\r\n"},
      {"a last line without its line end", line("A") + "\"B\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"",
       line("A") + "\"B\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n"},
      {"an empty scratch file gives an empty database", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    m.files.setFile(kDbHost, std::string(5000, 'x') + "\r\n");
    m.files.setFile(kScratchHost, c.scratch);
    bool returned = false;
    m.run([&] {
      copyScratchBack(m.console, m.channels(), m.record);
      returned = true;
    });
    EXPECT_TRUE(returned);
    EXPECT_EQ(m.files.contents(kDbHost), c.database);
    EXPECT_EQ(m.files.contents(kScratchHost), "");
    EXPECT_TRUE(m.files.hasFile(kScratchHost));
    EXPECT_EQ(m.files.openHandles(), 0u);
    // One second's pause, then a cleared screen that stays so.
    EXPECT_EQ(m.clock.ticks(), 18u);
  }
}

TEST_F(ScratchTest, MissingScratchFileStopsBeforeTheDatabaseIsTouched) {
  machine.files.setFile(kDbHost, line("A"));
  EXPECT_FALSE(copyBack());
  EXPECT_EQ(machine.console.rowText(2).substr(0, 14), "File not found");
  EXPECT_EQ(machine.files.contents(kDbHost), line("A"));
}

TEST_F(ScratchTest, ClearScratchEmptiesOrCreatesIt) {
  machine.files.setFile(kScratchHost, line("LEFT") + line("OVER"), 0640);
  machine.run([&] { clearScratch(machine.channels()); });
  EXPECT_EQ(machine.files.contents(kScratchHost), "");
  EXPECT_EQ(machine.files.mode(kScratchHost), 0640u);

  FakeMachine fresh;
  fresh.run([&] { clearScratch(fresh.channels()); });
  EXPECT_TRUE(fresh.files.hasFile(kScratchHost));
  EXPECT_EQ(fresh.files.mode(kScratchHost), 0600u);
}

TEST_F(ScratchTest, AppendsOneLinePerRecordWithNothingPrintedInIt) {
  const std::string blankA = "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n";
  std::string seenWhileOpen;
  machine.run([&] {
    for (Field field : kTextFields) storeField(machine.record, field, "");
    machine.record.hoursWorked = 0;
    storeField(machine.record, Field::LastName, "A");
    appendScratchRecord(machine.channels(), machine.record,
                        [&] { seenWhileOpen = machine.files.contents(kScratchHost); });
    storeField(machine.record, Field::LastName, "B");
    appendScratchRecord(machine.channels(), machine.record);
  });
  // The channel's buffer reaches the file at the close, right after.
  EXPECT_EQ(seenWhileOpen, "");
  EXPECT_EQ(machine.files.contents(kScratchHost),
            blankA + "\"B\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n");
  EXPECT_EQ(machine.files.openHandles(), 0u);
}

}  // namespace
}  // namespace vortim
