// Each dialogue run once per file call it makes, with that one call
// failing: the run ends with its report or goes on as if nothing happened,
// the channels are closed, and the database file holds exactly the records
// from before the dialogue or exactly the intended result. On the fake files,
// and on real ones under the power-cut model, where the power is cut after
// the failure and the database must still be old or new.
#include <cerrno>
#include <cstdio>
#include <map>

#include "dialogue_fixture.h"
#include "fakes/faulty_files.h"
#include "fakes/power_cut_files.h"
#include "fakes/test_drives.h"

namespace vortim {
namespace {

struct Dialogue {
  const char* name;
  void (*run)(Program&);
  std::vector<std::string> answers;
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
      {"create",
       createRecord,
       {"jones", "jones", "Bob", "12 Elm St", "City", "IL", "sales", "123-45-6789", "40",
        "555-123-4567"},
       db,
       db + line("JONES")},
      {"edit", editRecord, {"smith", "y", "", "", "", "", "", "", "12", ""}, db, edited},
      {"delete", deleteRecord, {"smith", "y"}, db, without("SMITH")},
      {"delete not found", deleteRecord, {"jones"}, db, db},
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

std::vector<std::string> namesIn(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(path.substr(path.rfind('/') + 1));
  return names;
}

Outcome runDialogue(const Dialogue& d, std::optional<std::tuple<FileCall, int, int>> fault,
                    bool real) {
  FakeMachine m;
  std::unique_ptr<TestDrive> drive;
  std::optional<PowerCutFileSystem> power;
  std::optional<FaultyFileSystem> faulty;
  if (real) {
    drive = makeTestDrive(true);
    drive->put("wtools/db.fil", d.before);
    drive->put("wtools/ndb.fil", "");
    power.emplace(drive->files());
    faulty.emplace(*power);
    m.fileSystem = &*faulty;
    m.driveFolder = drive->folder();
    if (fault) faulty->failCall(std::get<0>(*fault), std::get<1>(*fault), std::get<2>(*fault));
  } else {
    m.files.setFile(kDbHost, d.before);
    m.files.setFile(kScratchHost, "");
    if (fault) m.files.failCall(std::get<0>(*fault), std::get<1>(*fault), std::get<2>(*fault));
  }
  for (const std::string& a : d.answers) m.terminal.typeLine(a);
  m.terminal.typeAt(600000, "k");  // for a report's key wait
  Outcome run;
  run.stopped = m.run([&] {
    d.run(m.program());
    run.returned = true;
  });
  if (real) {
    run.database = drive->get("wtools/db.fil").value_or("");
    run.openHandles = power->openHandles();
    run.files = drive->names("wtools");
    for (FileCall call : faulty->calls) ++run.calls[call];
    power->restart(UnsyncedNames::Dropped);
    run.databaseAfterPowerCut = drive->get("wtools/db.fil").value_or("");
  } else {
    run.database = m.files.contents(kDbHost);
    run.openHandles = m.files.openHandles();
    run.files = namesIn(m.files.filePaths());
    for (FileCall call : m.files.calls) ++run.calls[call];
    run.databaseAfterPowerCut = run.database;
  }
  return run;
}

class FaultSweep : public ::testing::TestWithParam<bool> {};

TEST_P(FaultSweep, NoFailingCallLosesOrHalfWritesARecord) {
  const bool real = GetParam();
  int injected = 0;
  for (const Dialogue& d : dialogues()) {
    Outcome clean = runDialogue(d, std::nullopt, real);
    ASSERT_TRUE(clean.returned) << d.name;
    ASSERT_EQ(clean.database, d.after) << d.name;
    for (auto [call, count] : clean.calls) {
      for (int nth = 1; nth <= count; ++nth) {
        for (int error : {ENOSPC, EIO, EMFILE, EACCES}) {
          SCOPED_TRACE(std::string(d.name) + ": call " + std::to_string(static_cast<int>(call)) +
                       " #" + std::to_string(nth) + " errno " + std::to_string(error));
          Outcome r = runDialogue(d, std::make_tuple(call, nth, error), real);
          ++injected;
          EXPECT_TRUE(r.returned || r.stopped);
          EXPECT_EQ(r.openHandles, 0u);
          EXPECT_TRUE(r.database == d.before || r.database == d.after);
          if (r.returned) {
            EXPECT_EQ(r.database, d.after);
          }
          EXPECT_EQ(r.files, (std::vector<std::string>{"db.fil", "ndb.fil"}));
          EXPECT_TRUE(r.databaseAfterPowerCut == d.before || r.databaseAfterPowerCut == d.after);
        }
      }
    }
  }
  std::printf("dialogues (%s): %d faults injected\n", driveKind(real), injected);
}

INSTANTIATE_TEST_SUITE_P(FakeAndRealFiles, FaultSweep, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Real" : "Fake"; });

}  // namespace
}  // namespace vortim
