// Each dialogue run once per file call it makes, with that one call
// failing: the run ends with its report or goes on as if nothing happened,
// the channels are closed, and the database file holds exactly the records
// from before the dialogue or exactly the intended result, and still does
// when the power is cut after the failure. On the fake files and on real
// ones.
#include "fakes/fault_sweep.h"

#include <cerrno>
#include <cstdio>
#include <map>

#include "dialogue_fixture.h"

namespace vortim {
namespace {

struct Dialogue : ScriptedDialogue {
  std::string before;
  std::string after;
};

std::vector<Dialogue> dialogues() {
  // Enough records for several blocks of every channel.
  std::string five;
  for (const char* n : {"ADAMS", "BAKER", "SMITH", "CLARK", "DAVIS"}) five += line(n);
  std::string many;
  for (int i = 0; many.size() < 2 * kChannelBlockSize; ++i)
    many += line("NAME" + std::to_string(i));
  const std::string db = many + five;
  auto without = [&](const std::string& name) {
    std::string kept = many;
    for (const char* n : {"ADAMS", "BAKER", "SMITH", "CLARK", "DAVIS"}) {
      if (name != n) kept += line(n);
    }
    return kept;
  };
  std::string edited = many;
  for (const char* n : {"ADAMS", "BAKER", "SMITH", "CLARK", "DAVIS"}) {
    edited += std::string(n) == "SMITH" ? line("SMITH", 12) : line(n);
  }
  return {
      {{"create",
        createRecord,
        {"jones", "jones", "Bob", "12 Elm St", "City", "IL", "sales", "123-45-6789", "40",
         "555-123-4567"}},
       db,
       db + line("JONES")},
      {{"edit", editRecord, {"smith", "y", "", "", "", "", "", "", "12", ""}}, db, edited},
      {{"delete", deleteRecord, {"smith", "y"}}, db, without("SMITH")},
      {{"delete not found", deleteRecord, {"jones"}}, db, db},
  };
}

struct Outcome {
  bool returned = false;
  bool stopped = false;
  std::string database;
  std::size_t openHandles = 0;
  std::vector<std::string> files;  // in wtools
  std::map<FileCall, int> calls;
  std::string databaseAfterPowerCut;
};

Outcome runDialogue(const Dialogue& d, std::optional<Fault> fault, bool real) {
  SweptDrive swept(real, fault);
  swept.drive().put("wtools/db.fil", d.before);
  swept.drive().put("wtools/ndb.fil", "");
  FakeMachine m;
  m.fileSystem = &swept.files();
  m.driveFolder = swept.drive().folder();
  d.typeAnswers(m);
  m.terminal.typeAt(600000, "k");  // for a report's key wait
  Outcome run;
  run.stopped = m.run([&] {
    d.run(m.program());
    run.returned = true;
  });
  run.database = swept.drive().get("wtools/db.fil").value_or("");
  run.openHandles = swept.openHandles();
  run.files = swept.drive().names("wtools");
  run.calls = swept.calls();
  swept.cutPower();
  run.databaseAfterPowerCut = swept.drive().get("wtools/db.fil").value_or("");
  return run;
}

class FaultSweep : public ::testing::TestWithParam<bool> {};

TEST_P(FaultSweep, NoFailingCallLosesOrHalfWritesARecord) {
  const bool real = GetParam();
  int injected = 0;
  for (const Dialogue& d : dialogues()) {
    SCOPED_TRACE(d.name);
    Outcome clean = runDialogue(d, std::nullopt, real);
    ASSERT_TRUE(clean.returned);
    ASSERT_EQ(clean.database, d.after);
    injected += sweepFaults(clean.calls, {ENOSPC, EIO, EMFILE, EACCES}, [&](const Fault& fault) {
      Outcome r = runDialogue(d, fault, real);
      EXPECT_TRUE(r.returned || r.stopped);
      EXPECT_EQ(r.openHandles, 0u);
      EXPECT_TRUE(r.database == d.before || r.database == d.after);
      if (r.returned) {
        EXPECT_EQ(r.database, d.after);
      }
      // A scratch file moved into place is laid down anew after it; a
      // failure then leaves none, and the next start makes it.
      if (r.files != std::vector<std::string>{"db.fil", "ndb.fil"}) {
        EXPECT_EQ(r.files, std::vector<std::string>{"db.fil"});
        EXPECT_EQ(r.database, d.after);
      }
      EXPECT_TRUE(r.databaseAfterPowerCut == d.before || r.databaseAfterPowerCut == d.after);
    });
  }
  std::printf("dialogues (%s): %d faults injected\n", driveKind(real), injected);
}

INSTANTIATE_TEST_SUITE_P(FakeAndRealFiles, FaultSweep, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Real" : "Fake"; });

}  // namespace
}  // namespace vortim
