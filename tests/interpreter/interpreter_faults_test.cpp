// The two commands of the quit path with each file call failing in turn, on
// the fake files and on real ones: the target is always whole, old or new,
// no temporary is left, and a failure is said and ends with status 1. Then
// the power is cut (the power-cut model), and the target is old or new still.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>

#include "fakes/fake_files.h"
#include "fakes/fault_sweep.h"
#include "fakes/record_fixtures.h"
#include "host/files/files.h"
#include "host/processes/processes.h"
#include "interpreter/commands.h"

namespace vortim::interpreter {
namespace {

std::string records(bool sorted) {
  std::string lines;
  for (int i = 0; i < 40; ++i) {
    int n = sorted ? i : 39 - i;
    lines += line("NAME" + std::to_string(100 + n));
  }
  return lines;
}

struct Command {
  const char* line;
  std::string target;  // in drive C
  std::string before;
  std::string after;
  std::size_t sortRunBytes = kSortRunBytes;  // small: the sort goes through run files
};

struct Outcome {
  int status;
  std::string said;
  std::string target;
  std::vector<std::string> files;  // in wtools
  std::map<FileCall, int> calls;
  std::string targetAfterPowerCut;
};

Outcome runFailing(const Command& c, std::optional<Fault> fault, bool real) {
  SweptDrive swept(real, fault);
  swept.drive().put("wtools/db.fil", records(false));
  swept.drive().put("wtools/dbbkup.fil", "an older backup\r\n");
  std::ostringstream out;
  Outcome o;
  o.status = runLine(c.line, Context{swept.drive().folder(), out, swept.files(), c.sortRunBytes});
  o.said = out.str();
  o.target = swept.drive().get(c.target).value_or("");
  o.files = swept.drive().names("wtools");
  o.calls = swept.calls();
  swept.cutPower();
  o.targetAfterPowerCut = swept.drive().get(c.target).value_or("");
  return o;
}

class InterpreterFaults : public ::testing::TestWithParam<bool> {};

TEST_P(InterpreterFaults, EveryFailingCallLeavesTheTargetWhole) {
  const bool real = GetParam();
  const Command commands[] = {
      {"sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil", "wtools/db.fil", records(false),
       records(true)},
      {"copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ", "wtools/dbbkup.fil",
       "an older backup\r\n", records(false)},
      {"sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil", "wtools/db.fil", records(false),
       records(true), 300},
  };
  int injected = 0;
  for (const Command& c : commands) {
    SCOPED_TRACE(c.line);
    Outcome clean = runFailing(c, std::nullopt, real);
    ASSERT_EQ(clean.status, 0) << clean.said;
    ASSERT_EQ(clean.target, c.after);
    injected += sweepFaults(clean.calls, {ENOSPC, EIO, EMFILE, EACCES}, [&](const Fault& fault) {
      Outcome o = runFailing(c, fault, real);
      EXPECT_TRUE(o.target == c.before || o.target == c.after);
      // A run file that cannot be removed stays, under the name of a
      // temporary of the target, which the program's next start removes.
      std::erase_if(o.files, [&](const std::string& name) {
        return fault.call == FileCall::Remove && temporaryNameMatches(name, "db.fil");
      });
      EXPECT_EQ(o.files, (std::vector<std::string>{"db.fil", "dbbkup.fil"}));
      EXPECT_TRUE(o.targetAfterPowerCut == c.before || o.targetAfterPowerCut == c.after);
      const bool inPlace = o.said.find("holds the change already") != std::string::npos;
      if (o.status == 0) {
        EXPECT_EQ(o.target, c.after);
      } else if (o.status == kExitChangedThenFailed) {
        EXPECT_EQ(o.target, c.after);
        EXPECT_TRUE(inPlace) << o.said;
      } else {
        // Before the target was replaced: it is as it was.
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.target, c.before);
        EXPECT_FALSE(o.said.empty());
        EXPECT_FALSE(inPlace) << o.said;
      }
    });
  }
  std::printf("quit commands (%s): %d faults injected\n", driveKind(real), injected);
}

INSTANTIATE_TEST_SUITE_P(FakeAndRealFiles, InterpreterFaults, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Real" : "Fake"; });

}  // namespace
}  // namespace vortim::interpreter

namespace vortim::interpreter {
namespace {

// The new content stands, but a power cut may still take its name back: the
// command must not say it is done, and says the target holds the change; a
// failure before the rename says nothing of the kind.
TEST(InterpreterFolderSync, AFailedFolderSyncSaysTheTargetHoldsTheChange) {
  const std::pair<const char*, const char*> commands[] = {
      {"sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil", "c:\\wtools\\db.fil"},
      {"copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ", "c:\\wtools\\dbbkup.fil"},
  };
  for (auto [line, target] : commands) {
    for (FileCall call : {FileCall::SyncFolder, FileCall::Rename}) {
      FakeFileSystem files;
      FaultyFileSystem faulty(files);
      files.setFile("/drive_c/wtools/db.fil", records(false), 0600);
      faulty.failCall(call, 1, EIO);
      std::ostringstream out;
      int status = runLine(line, Context{"/drive_c", out, faulty});
      if (call == FileCall::SyncFolder) {
        EXPECT_EQ(status, kExitChangedThenFailed) << line;
        EXPECT_EQ(out.str(), "Cannot sync the folder of " + std::string(target) +
                                 ": Input/output error; " + target +
                                 " holds the change already: this failed after it was in place\n");
      } else {
        EXPECT_EQ(status, 1) << line;
        EXPECT_EQ(out.str().find("holds the change"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("Cannot write " + std::string(target)), std::string::npos)
            << out.str();
      }
    }
  }
}

}  // namespace
}  // namespace vortim::interpreter
