// Each operation that changes the data files, with the power cut before each
// file call it makes in turn and once after it has finished, on the fake
// files and on real ones. After the power comes back, db.fil holds exactly
// its old content or the new one, and dbbkup.fil is absent, old, or a whole
// copy of the database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "dialogue_fixture.h"
#include "fakes/power_cut_files.h"
#include "fakes/test_drives.h"
#include "interpreter/commands.h"
#include "store/scratch.h"

namespace vortim {
namespace {

const std::string kDb = "wtools/db.fil";
const std::string kScratch = "wtools/ndb.fil";
const std::string kBackup = "wtools/dbbkup.fil";

using Files = std::map<std::string, std::string>;

struct Operation {
  const char* name;
  Files before;
  std::function<void(FileSystem&, const std::string& driveFolder)> run;
  std::string dbAfter;
  // The backups that count as whole besides the old one (none: absent).
  std::vector<std::string> wholeBackups;
  // A run that has finished has made its change durable.
  bool durableWhenDone;
};

std::function<void(FileSystem&, const std::string&)> dialogue(void (*run)(Program&),
                                                              std::vector<std::string> answers) {
  return [run, answers](FileSystem& files, const std::string& driveFolder) {
    FakeMachine m;
    m.fileSystem = &files;
    m.driveFolder = driveFolder;
    for (const std::string& a : answers) m.terminal.typeLine(a);
    m.terminal.typeAt(600000, "k");  // for a report's key wait
    m.run([&] { run(m.program()); });
  };
}

std::function<void(FileSystem&, const std::string&)> commands(std::vector<std::string> lines) {
  return [lines](FileSystem& files, const std::string& driveFolder) {
    std::ostringstream console;
    for (const std::string& l : lines) interpreter::runLine(l, {driveFolder, console, files});
  };
}

std::vector<Operation> operations() {
  std::string db;
  for (int i = 0; i < 12; ++i) db += line("NAME" + std::to_string(i));
  for (const char* n : {"SMITH", "ADAMS"}) db += line(n);
  std::string edited = db;
  edited.replace(edited.find(line("SMITH")), line("SMITH").size(), line("SMITH", 12));
  std::string deleted = db;
  deleted.erase(deleted.find(line("SMITH")), line("SMITH").size());
  std::string sorted;
  {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < db.size();) {
      std::size_t end = db.find("\r\n", at) + 2;
      lines.push_back(db.substr(at, end - at));
      at = end;
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& l : lines) sorted += l;
  }
  const std::string oldBackup = "an older backup\r\n";
  const char* sort = "sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil";
  const char* copy = "copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ";
  return {
      {"create",
       {{kDb, db}, {kScratch, ""}},
       dialogue(createRecord, {"jones", "jones", "Bob", "12 Elm St", "City", "IL", "sales",
                               "123-45-6789", "40", "555-123-4567"}),
       db + line("JONES"),
       {},
       false},
      {"edit",
       {{kDb, db}, {kScratch, ""}},
       dialogue(editRecord, {"smith", "y", "", "", "", "", "", "", "12", ""}),
       edited,
       {},
       true},
      {"delete",
       {{kDb, db}, {kScratch, ""}},
       dialogue(deleteRecord, {"smith", "y"}),
       deleted,
       {},
       true},
      {"copy back",
       {{kDb, db}, {kScratch, edited}},
       [](FileSystem& files, const std::string& driveFolder) {
         FakeMachine m;
         m.fileSystem = &files;
         m.driveFolder = driveFolder;
         m.terminal.typeAt(600000, "k");
         m.run([&] { m.stops().orStop(copyScratchBack(m.channels(), m.record)); });
       },
       edited,
       {},
       true},
      {"quit commands",
       {{kDb, db}, {kBackup, oldBackup}},
       commands({sort, copy}),
       sorted,
       {db, sorted},
       true},
      {"quit commands, no backup yet",
       {{kDb, db}},
       commands({sort, copy}),
       sorted,
       {db, sorted},
       true},
  };
}

struct Counts {
  int cuts = 0;
  int oldDb = 0;
  int newDb = 0;
};

// Runs `op` with the power cut before call `cutBefore` (nullopt: after the
// run), brings the power back as `names` says, and checks what is left.
// Gives the calls the run made, or -1 once a check failed.
int runWithCut(const Operation& op, bool real, UnsyncedNames names, std::optional<int> cutBefore,
               Counts& counts) {
  std::unique_ptr<TestDrive> drive = makeTestDrive(real);
  for (const auto& [path, bytes] : op.before) drive->put(path, bytes);
  PowerCutFileSystem power(drive->files());
  if (cutBefore) power.cutBeforeCall(*cutBefore);
  op.run(power, drive->folder());
  int calls = power.calls();
  power.restart(names);

  std::optional<std::string> db = drive->get(kDb);
  std::optional<std::string> backup = drive->get(kBackup);
  const std::string& oldDb = op.before.at(kDb);
  auto oldBackup = op.before.find(kBackup);
  bool backupOld = oldBackup == op.before.end() ? !backup : backup == oldBackup->second;
  bool backupWhole = backup && std::find(op.wholeBackups.begin(), op.wholeBackups.end(), *backup) !=
                                   op.wholeBackups.end();
  ++counts.cuts;
  counts.oldDb += db == oldDb;
  counts.newDb += db == op.dbAfter;
  EXPECT_TRUE(db == oldDb || db == op.dbAfter) << db.value_or("(none)");
  EXPECT_TRUE(backupOld || backupWhole) << backup.value_or("(none)");
  if (!cutBefore && op.durableWhenDone) {
    EXPECT_EQ(db, op.dbAfter);
  }
  // Nothing but the data files and the temporaries that start-up clears.
  for (const std::string& name : drive->names("wtools")) {
    bool known = name == "db.fil" || name == "ndb.fil" || name == "dbbkup.fil" ||
                 temporaryNameMatches(name, "db.fil") || temporaryNameMatches(name, "dbbkup.fil");
    EXPECT_TRUE(known) << name;
  }
  return ::testing::Test::HasFailure() ? -1 : calls;
}

class PowerCut : public ::testing::TestWithParam<bool> {};

TEST_P(PowerCut, LeavesTheOldOrTheNewDatabaseAndAWholeBackup) {
  const bool real = GetParam();
  for (const Operation& op : operations()) {
    for (UnsyncedNames names : {UnsyncedNames::Dropped, UnsyncedNames::Kept}) {
      const char* kept = names == UnsyncedNames::Dropped ? "dropped" : "kept";
      Counts counts;
      int calls = 0;
      {
        SCOPED_TRACE(std::string(op.name) + ", unsynced names " + kept + ", no cut");
        calls = runWithCut(op, real, names, std::nullopt, counts);
        ASSERT_GT(calls, 0);
      }
      for (int cut = 1; cut <= calls; ++cut) {
        SCOPED_TRACE(std::string(op.name) + ", unsynced names " + kept + ", cut before call " +
                     std::to_string(cut));
        ASSERT_GE(runWithCut(op, real, names, cut, counts), 0);
      }
      std::printf("power cut (%s, unsynced names %s): %s: %d cuts, old database %d, new %d\n",
                  driveKind(real), kept, op.name, counts.cuts, counts.oldDb, counts.newDb);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FakeAndRealFiles, PowerCut, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Real" : "Fake"; });

}  // namespace
}  // namespace vortim
