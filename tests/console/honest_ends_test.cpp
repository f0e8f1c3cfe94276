// What a run that ends on a failure leaves for the operator and for the
// script that started it: the exit status, and the cause that main writes
// to standard error once the terminal is handed back.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "fakes/fake_host.h"
#include "ops/ops.h"
#include "runtime/errors.h"
#include "shell/shell.h"
#include "store/scratch.h"

namespace vortim {
namespace {

const std::string kDbHost = "/drive_c/wtools/db.fil";
const std::string kRecord =
    "\"SMITH\",\"Bob\",\"12 Elm St\",\"City\",\"IL\",\"sales\",\"123-45-6789\",40,"
    "\"555-123-4567\"\r\n";

// How `body` ended the run on `m`: its exit status, or -1 when it did not.
int statusOf(FakeMachine& m, const std::function<void()>& body) {
  return m.run(body) ? m.exitStatus : -1;
}

// A delete of SMITH's one record, answered in full, with no operator at
// the console.
void arrangeDeleteOfSmith(FakeMachine& m) {
  m.streams.outputConsole = false;
  m.files.setFile(kDbHost, kRecord);
  m.files.setFile("/drive_c/wtools/ndb.fil", "");
  m.terminal.typeLine("smith");
  m.terminal.typeLine("y");
}

TEST(HonestEnds, AFatalReportEndsWithStatusOneTheBreakAndTheNormalEndWithZero) {
  {
    FakeMachine m;
    m.terminal.typeAt(60000, "k");
    EXPECT_EQ(statusOf(m,
                       [&] {
                         m.stops().stopWithError(ErrorNumber::DiskFull, {0x2200, 0x0001});
                       }),
              1);
  }
  {
    FakeMachine m;
    m.terminal.typeAt(60000, "k");
    EXPECT_EQ(statusOf(m, [&] { m.stops().stopOnBreak(); }), 0);
  }
  {
    FakeMachine m;
    EXPECT_EQ(statusOf(m, [&] { m.stops().endProgram(); }), 0);
  }
  {
    // Without an operator at the console there is no key wait, and the
    // status is the same.
    FakeMachine m;
    m.streams.outputConsole = false;
    EXPECT_EQ(statusOf(m, [&] { m.stops().stopWithError(ErrorNumber::PathNotFound, {1, 2}); }), 1);
  }
}

TEST(HonestEnds, TheCauseNamesTheDrivePathTheHostPathAndTheReason) {
  struct Case {
    const char* name;
    std::function<void(FakeMachine&)> arrange;
    std::function<void(FakeMachine&)> run;
    std::string cause;
  };
  const Case cases[] = {
      {"no wtools at start-up", [](FakeMachine& m) { m.files = FakeFileSystem(); },
       [](FakeMachine& m) { m.stops().orStop(clearScratch(m.channels())); },
       "cannot open c:\\wtools\\ndb.fil (/drive_c/wtools/ndb.fil) for writing: its folder "
       "/drive_c/wtools does not exist"},
      {"a folder in db.fil's place", [](FakeMachine& m) { m.files.addFolder(kDbHost); },
       [](FakeMachine& m) {
         m.terminal.typeLine("jones");
         createRecord(m.program());
       },
       "cannot open c:\\wtools\\db.fil (/drive_c/wtools/db.fil) for reading: Is a directory"},
      {"an interpreter that is not there",
       [](FakeMachine& m) { m.processes.result = StartResult::CannotStart; },
       [](FakeMachine& m) { runCommand(m.program(), "dir", kTestSite); },
       "cannot start the command interpreter \\COMMAND.COM (/drive_c/COMMAND.COM): No such file or "
       "directory; "
       "the program puts its own interpreter there when it prepares a new drive C: move this "
       "drive C away (or point VORTIM_DRIVE_C elsewhere) and run again, or copy the installed "
       "vortim-command there"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.streams.outputConsole = false;
    c.arrange(m);
    EXPECT_EQ(statusOf(m, [&] { c.run(m); }), 1) << c.name;
    EXPECT_EQ(m.stops().cause(), c.cause) << c.name;
    // The report itself stays as it always was: message and place only.
    EXPECT_EQ(m.streams.written.find("/drive_c"), std::string::npos) << c.name;
  }
}

// A failure after the new database file was renamed into place (syncing its
// folder, or emptying the scratch file after it) says that the change is in.
TEST(HonestEnds, AFailureAfterTheChangeIsInPlaceSaysSo) {
  struct Case {
    FileCall call;
    int nth;
    int error;
    const char* failed;
  };
  const Case cases[] = {
      {FileCall::SyncFolder, 1, EIO,
       "cannot sync the folder /drive_c/wtools after the new "
       "c:\\wtools\\db.fil (/drive_c/wtools/db.fil) was put in "
       "place: Input/output error; "},
      // The scratch file's open for emptying, after the rename.
      {FileCall::OpenExisting, 1, EMFILE,
       "cannot open c:\\wtools\\ndb.fil "
       "(/drive_c/wtools/ndb.fil) for writing: Too many open "
       "files; "},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    arrangeDeleteOfSmith(m);
    bool armed = false;
    m.files.onCall = [&](FileCall call) {
      // Armed once the new file has taken the old one's place.
      if (call == FileCall::Rename && !armed) {
        armed = true;
        m.faults.failCall(c.call, c.nth, c.error);
      }
    };
    EXPECT_EQ(statusOf(m, [&] { deleteRecord(m.program()); }), 1) << c.failed;
    EXPECT_EQ(m.files.contents(kDbHost), "") << "the delete is in the file";
    EXPECT_EQ(m.stops().cause(),
              std::string(c.failed) +
                  "c:\\wtools\\db.fil holds the change already: this failed after it was in place");
  }
}

// Before the rename, the old file stands and nothing says otherwise.
TEST(HonestEnds, AFailureBeforeTheRenameLeavesTheOldFileAndSaysNothingOfAChange) {
  FakeMachine m;
  arrangeDeleteOfSmith(m);
  m.faults.failCall(FileCall::Sync, 1, EIO);
  EXPECT_EQ(statusOf(m, [&] { deleteRecord(m.program()); }), 1);
  EXPECT_EQ(m.files.contents(kDbHost), kRecord);
  EXPECT_EQ(m.stops().cause().find("holds the change"), std::string::npos) << m.stops().cause();
}

}  // namespace
}  // namespace vortim
