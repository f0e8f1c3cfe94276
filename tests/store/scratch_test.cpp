#include "store/scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/fake_host.h"
#include "fakes/fault_sweep.h"
#include "fakes/record_fixtures.h"
#include "store/data_files.h"

namespace vortim {
namespace {

const std::string kDbHost = "/drive_c/wtools/db.fil";
const std::string kScratchHost = "/drive_c/wtools/ndb.fil";

class ScratchTest : public ::testing::Test {
 protected:
  FakeMachine machine;
  bool copyBack() {
    bool returned = false;
    machine.terminal.typeAt(60000, "k");  // for a report's key wait
    machine.run([&] {
      machine.stops().orStop(copyScratchBack(machine.channels(), machine.record));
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
      {"last names in capitals, the rest as read, long texts whole",
       "\"o'brien-2-and-more\",\"bob  \",\"  12 Elm "
       "St\",\"Springfield\",\"IL\",\"sales\",\"1\",40,\"2\"\r\n",
       "\"O'BRIEN-2-AND-MORE\",\"bob\",\"  12 Elm "
       "St\",\"Springfield\",\"IL\",\"sales\",\"1\",40,\"2\"\r\n"},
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
      m.stops().orStop(copyScratchBack(m.channels(), m.record));
      returned = true;
    });
    EXPECT_TRUE(returned);
    EXPECT_EQ(m.files.contents(kDbHost), c.database);
    EXPECT_EQ(m.files.contents(kScratchHost), "");
    EXPECT_TRUE(m.files.hasFile(kScratchHost));
    EXPECT_EQ(m.files.openHandles(), 0u);
    // The dialogues pause and clear before the copy back; the store only copies.
    EXPECT_EQ(m.clock.ticks(), 0u);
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
  machine.run([&] { machine.stops().orStop(clearScratch(machine.channels())); });
  EXPECT_EQ(machine.files.contents(kScratchHost), "");
  EXPECT_EQ(machine.files.mode(kScratchHost), 0640u);

  FakeMachine fresh;
  fresh.run([&] { fresh.stops().orStop(clearScratch(fresh.channels())); });
  EXPECT_TRUE(fresh.files.hasFile(kScratchHost));
  EXPECT_EQ(fresh.files.mode(kScratchHost), 0600u);
}

TEST_F(ScratchTest, AppendedLinesGoOutABlockAtATimeAndAllAtTheClose) {
  const std::string blankA = "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n";
  const std::string blankB = "\"B\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n";
  const std::size_t lines = 3 * kChannelBlockSize / blankA.size();
  std::string seenAfterTwo;
  std::string expected;
  machine.files.setFile(kScratchHost, "");
  machine.run([&] {
    for (Field field : kTextFields) storeField(machine.record, field, "");
    machine.record.hoursWorked = 0;
    for (std::size_t n = 0; n < lines; ++n) {
      storeField(machine.record, Field::LastName, n % 2 ? "B" : "A");
      expected += n % 2 ? blankB : blankA;
      machine.stops().orStop(appendScratchRecord(machine.channels(), machine.record));
      machine.console.printItem("", PrintSep::Newline);
      if (n == 1) seenAfterTwo = machine.files.contents(kScratchHost);
    }
    machine.stoppingChannels().closeChannel(kScratchAppendChannel, kTestSite);
  });
  // What is printed behind an append stays on the screen.
  EXPECT_EQ(seenAfterTwo, "");
  EXPECT_EQ(machine.files.contents(kScratchHost), expected);
  EXPECT_EQ(machine.files.openHandles(), 0u);
  // One open for the whole pass, and one write a block.
  std::map<FileCall, int> calls;
  for (FileCall call : machine.files.calls) ++calls[call];
  EXPECT_EQ(calls[FileCall::OpenExisting], 1);
  EXPECT_EQ(calls[FileCall::Write],
            static_cast<int>((expected.size() + kChannelBlockSize - 1) / kChannelBlockSize));
}

// Records for more than two blocks of the channel's buffer.
std::string manyRecords(std::string_view prefix) {
  std::string lines;
  for (int n = 0; lines.size() < 2 * kChannelBlockSize + 1000; ++n) {
    lines += line(std::string(prefix) + std::to_string(n));
  }
  return lines;
}

// How the copy back comes to its scratch file: written by another run, so
// copied line by line; or by a delete's pass on the same channels, in its
// final form, so moved into place.
enum class ScratchFrom { EarlierRun, ThisPass };

// The database before and after, for either.
std::string oldDatabase(ScratchFrom from) {
  return from == ScratchFrom::EarlierRun ? manyRecords("OLD") : manyRecords("NEW") + line("GONE");
}
const std::string& newDatabase() {
  static const std::string records = manyRecords("NEW");
  return records;
}

// The copy back with one host call failing.
struct Outcome {
  bool stopped = false;
  std::string report;  // the row of the report
  std::string cause;   // for standard error, once the terminal is back
  std::string database;
  std::string scratch;
  std::vector<std::string> files;  // in wtools
  std::map<FileCall, int> calls;
  std::string databaseAfterPowerCut;
};

// On the fake files; or, `real`, on real ones; with the power cut once the
// copy back has ended.
Outcome copyBackFailing(std::optional<Fault> fault, bool real = false,
                        ScratchFrom from = ScratchFrom::EarlierRun) {
  SweptDrive swept(real, std::nullopt);
  swept.drive().put("wtools/db.fil", oldDatabase(from));
  swept.drive().put("wtools/ndb.fil", from == ScratchFrom::EarlierRun ? newDatabase() : "");
  FakeMachine m;
  m.fileSystem = &swept.files();
  m.driveFolder = swept.drive().folder();
  if (from == ScratchFrom::ThisPass) {
    StoppingChannels channels = m.stoppingChannels();
    m.run([&] {
      channels.openInput(kDatabaseFile, kScanChannel, kTestSite);
      while (!channels.atEndOfFile(kScanChannel, kTestSite)) {
        m.stops().orStop(appendOtherRecords(m.channels(), "GONE", m.record, kTestSite));
      }
      channels.closeChannel(kScanChannel, kTestSite);
      channels.closeChannel(kScratchAppendChannel, kTestSite);
    });
  }
  swept.sweepFromNow(fault);
  m.terminal.typeAt(60000, "k");
  Outcome outcome;
  outcome.stopped = m.run([&] { m.stops().orStop(copyScratchBack(m.channels(), m.record)); });
  for (int r = 1; r <= 25; ++r) {
    if (m.console.rowText(r).find(" in module ") != std::string::npos) {
      outcome.report = m.console.rowText(r).substr(0, m.console.rowText(r).find(" in module "));
    }
  }
  outcome.cause = m.stops().cause();
  outcome.database = swept.drive().get("wtools/db.fil").value_or("");
  outcome.scratch = swept.drive().get("wtools/ndb.fil").value_or("");
  outcome.files = swept.drive().names("wtools");
  outcome.calls = swept.calls();
  swept.cutPower();
  outcome.databaseAfterPowerCut = swept.drive().get("wtools/db.fil").value_or("");
  return outcome;
}

class ScratchFaults : public ::testing::TestWithParam<std::tuple<bool, ScratchFrom>> {};

TEST_P(ScratchFaults, EveryFailingCallLeavesTheOldOrTheNewDatabase) {
  const auto [real, from] = GetParam();
  const std::string before = oldDatabase(from);
  // How often the copy back makes each call when nothing fails.
  Outcome clean = copyBackFailing(std::nullopt, real, from);
  ASSERT_EQ(clean.database, newDatabase());
  // The move is one rename, and reads nothing.
  EXPECT_EQ(clean.calls[FileCall::Read] == 0, from == ScratchFrom::ThisPass);
  int injected = sweepFaults(clean.calls, {ENOSPC, EIO, EACCES}, [&](const Fault& fault) {
    Outcome o = copyBackFailing(fault, real, from);
    // Only a failed look at the scratch file's size lets the copy go on: it
    // then copies line by line rather than move what it cannot vouch for.
    const bool carriedOn = from == ScratchFrom::ThisPass && fault.call == FileCall::FileSize;
    EXPECT_EQ(o.stopped, !carriedOn);
    EXPECT_EQ(o.report.empty(), carriedOn);
    if (carriedOn) {
      EXPECT_EQ(o.database, newDatabase());
      EXPECT_EQ(o.scratch, "");
      return;
    }
    EXPECT_TRUE(o.database == before || o.database == newDatabase());
    EXPECT_TRUE(o.databaseAfterPowerCut == before || o.databaseAfterPowerCut == newDatabase());
    // Every record is still in the scratch file until the next start, or
    // the scratch file is in place already: a new one is then empty, or
    // missing when its making failed.
    if (o.database == before || from == ScratchFrom::EarlierRun) {
      EXPECT_EQ(o.scratch, newDatabase());
      EXPECT_EQ(o.files, (std::vector<std::string>{"db.fil", "ndb.fil"}));
    } else {
      EXPECT_EQ(o.scratch, "");
      EXPECT_LE(o.files.size(), 2u);
      EXPECT_EQ(o.files.front(), "db.fil");
    }
  });
  std::printf("copy back (%s, %s): %d faults injected\n", driveKind(real),
              from == ScratchFrom::ThisPass ? "moved" : "line by line", injected);
}

INSTANTIATE_TEST_SUITE_P(FakeAndRealFiles, ScratchFaults,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(ScratchFrom::EarlierRun,
                                                              ScratchFrom::ThisPass)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param) ? "Real" : "Fake") +
                                  (std::get<1>(test.param) == ScratchFrom::ThisPass ? "Moved"
                                                                                    : "Copied");
                         });

TEST(ScratchFaultReports, TheReportNamesTheFailure) {
  struct Case {
    ScratchFrom from;
    FileCall call;
    int error;
    const char* report;
    bool newDatabase;
  };
  const ScratchFrom copied = ScratchFrom::EarlierRun;
  const ScratchFrom moved = ScratchFrom::ThisPass;
  const Case cases[] = {
      {copied, FileCall::Write, ENOSPC, "Disk full", false},
      {copied, FileCall::Write, EIO, "Device I/O error", false},
      {copied, FileCall::Sync, EIO, "Device I/O error", false},
      {copied, FileCall::Sync, ENOSPC, "Disk full", false},
      {copied, FileCall::Rename, EACCES, "Path/File access error", false},
      {copied, FileCall::CreateTemporary, EACCES, "Path/File access error", false},
      {copied, FileCall::SyncFolder, EIO, "Device I/O error", true},
      {moved, FileCall::TakeMode, EACCES, "Path/File access error", false},
      {moved, FileCall::Sync, EIO, "Device I/O error", false},
      {moved, FileCall::Sync, ENOSPC, "Disk full", false},
      {moved, FileCall::Rename, EACCES, "Path/File access error", false},
      {moved, FileCall::SyncFolder, EIO, "Device I/O error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.report) + (c.from == moved ? ", moved" : ", copied"));
    Outcome o = copyBackFailing(Fault{c.call, 1, c.error}, false, c.from);
    EXPECT_EQ(o.report, c.report);
    EXPECT_EQ(o.database, c.newDatabase ? newDatabase() : oldDatabase(c.from));
    // What the run says on its way out tells whether the change is in.
    EXPECT_EQ(o.cause.find("holds the change already") != std::string::npos, c.newDatabase)
        << o.cause;
  }
}

TEST(ScratchFaultReports, AShortWriteIsADiskFullAndLeavesTheOldDatabase) {
  for (int nth : {1, 2}) {
    FakeMachine m;
    m.files.setFile(kDbHost, manyRecords("OLD"));
    m.files.setFile(kScratchHost, manyRecords("NEW"));
    m.faults.shortWrite(nth, 100);
    m.terminal.typeAt(60000, "k");
    EXPECT_TRUE(m.run([&] { m.stops().orStop(copyScratchBack(m.channels(), m.record)); }));
    EXPECT_EQ(m.console.rowText(2).substr(0, 9), "Disk full");
    EXPECT_EQ(m.files.contents(kDbHost), manyRecords("OLD"));
    EXPECT_EQ(m.files.filePaths().size(), 2u);
  }
}

}  // namespace
}  // namespace vortim
