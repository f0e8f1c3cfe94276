/*
 * Tests prepareDriveC, which makes a drive C holding wtools, the interpreter as COMMAND.COM and a
 * marker file. The drive is put together in a staging folder beside its final place, so the tests
 * list the parent folder as well as the drive to see that nothing half made stays behind. A drive
 * that already stands is not touched, though stale staging folders beside it are still cleared.
 */
#include "host/drive_c/drive_c_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "fakes/other_user.h"
#include "fakes/scratch_folder.h"
#include "host/paths/drive_c.h"

namespace vortim {
namespace {

const std::string kInterpreter = VORTIM_COMMAND_BINARY;

TEST(PrepareDriveC, MakesAPrivateDriveWithWtoolsAndTheInterpreter) {
  ScratchFolder scratch;
  // Neither new nor new/vortim exists yet; both must be made on the way, as private as the drive
  // itself.
  EXPECT_TRUE(prepareDriveC(scratch / "new/vortim/drive_c", kInterpreter, "db.fil").ok());
  EXPECT_EQ(scratch.modeOf("new"), 0700u);
  EXPECT_EQ(scratch.modeOf("new/vortim"), 0700u);
  EXPECT_EQ(scratch.modeOf("new/vortim/drive_c"), 0700u);
  EXPECT_EQ(scratch.modeOf("new/vortim/drive_c/wtools"), 0700u);
  EXPECT_EQ(scratch.modeOf("new/vortim/drive_c/COMMAND.COM"), 0700u);
  EXPECT_EQ(scratch.read("new/vortim/drive_c/COMMAND.COM"), readWholeFile(kInterpreter));
  EXPECT_EQ(scratch.entries("new/vortim"), std::vector<std::string>{"drive_c"});
  EXPECT_EQ(scratch.entries("new/vortim/drive_c"),
            (std::vector<std::string>{".vortim-interpreter", "COMMAND.COM", "wtools"}));
}

TEST(PrepareDriveC, ATrailingSlashNamesTheSameDrive) {
  ScratchFolder scratch;
  std::string setting = scratch / "drive_c/";
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "VORTIM_DRIVE_C") return setting;
    return std::nullopt;
  };
  // The first round makes the drive from the looked-up folder. The second passes the raw setting,
  // slash and all, and must find that same drive rather than make something inside or beside it.
  for (const std::string& folder : {driveCFolder(lookup), setting}) {
    EXPECT_TRUE(prepareDriveC(folder, kInterpreter, "db.fil").ok()) << folder;
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"drive_c"}) << folder;
    EXPECT_EQ(scratch.entries("drive_c"),
              (std::vector<std::string>{".vortim-interpreter", "COMMAND.COM", "wtools"}))
        << folder;
  }
}

TEST(PrepareDriveC, LeavesAloneWhatItDidNotMake) {
  ScratchFolder scratch;
  // What an earlier kind of preparation, or anything else, left beside it.
  scratch.makeFolder("drive_c.preparing");
  scratch.write("drive_c.preparing/keep", "mine");
  // This name has the very form of a staging folder, but the content is nothing that a preparation
  // puts there, so the name alone must not condemn it.
  scratch.makeFolder(".drive_c.Ab12Cd");
  scratch.write(".drive_c.Ab12Cd/keep", "mine too");
  EXPECT_TRUE(prepareDriveC(scratch / "drive_c", kInterpreter, "db.fil").ok());
  EXPECT_EQ(scratch.read("drive_c.preparing/keep"), "mine");
  EXPECT_EQ(scratch.read(".drive_c.Ab12Cd/keep"), "mine too");
  EXPECT_EQ(scratch.entries(),
            (std::vector<std::string>{".drive_c.Ab12Cd", "drive_c", "drive_c.preparing"}));
}

TEST(PrepareDriveC, AStagingFolderThatAKilledPreparationLeftIsRemovedAndNoOtherOne) {
  SKIP_WITHOUT_OTHER_USER();
  ScratchFolder scratch;
  // Fills a folder with what a preparation places in it, so that owner and lock are what tell the
  // three folders below apart.
  auto leaveKilledStaging = [&](const std::string& name) {
    scratch.makeFolder(name + "/wtools");
    scratch.write(name + "/wtools/db.fil", "");
    scratch.write(name + "/COMMAND.COM", "#!/bin/true\n", 0700);
    scratch.write(name + "/.vortim-interpreter", "vortim-command placed here by vortim\n");
  };
  leaveKilledStaging(".drive_c.Kill01");
  // Another user's, and one that a preparation running now holds.
  leaveKilledStaging(".drive_c.Other1");
  // Just the folder itself changes hands, not what is in it, so the folder's owner is what must
  // protect it.
  ASSERT_EQ(::chown((scratch / ".drive_c.Other1").c_str(), kOtherUser, kOtherGroup), 0);
  leaveKilledStaging(".drive_c.Held01");
  int held = ::open((scratch / ".drive_c.Held01").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An flock belongs to the open descriptor, not to the process, so prepareDriveC meets it as
  // taken even though it is called from this same process. It lasts until the descriptor is closed
  // below, after which Held01 counts as left over.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_TRUE(prepareDriveC(scratch / "drive_c", kInterpreter, "db.fil").ok());
  EXPECT_EQ(scratch.entries(),
            (std::vector<std::string>{".drive_c.Held01", ".drive_c.Other1", "drive_c"}));
  EXPECT_EQ(scratch.entries(".drive_c.Other1"),
            (std::vector<std::string>{".vortim-interpreter", "COMMAND.COM", "wtools"}));
  ::close(held);
  // Once drive C stands, a later start still clears what was left.
  EXPECT_TRUE(prepareDriveC(scratch / "drive_c", kInterpreter, "db.fil").ok());
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{".drive_c.Other1", "drive_c"}));
}

TEST(PrepareDriveC, AnInterpreterThatCannotBeInstalledCommitsNothing) {
  ScratchFolder scratch;
  scratch.makeFolder("folder");
  // Two ways to fail: a path that is not there, and one that exists but is a folder.
  for (const std::string& interpreter :
       {scratch / "missing/vortim-command", scratch.path() + "/folder"}) {
    HostStatus made = prepareDriveC(scratch / "drive_c", interpreter, "db.fil");
    ASSERT_FALSE(made.ok());
    std::string message = describe(made.error());
    EXPECT_EQ(message.find("cannot install the command interpreter " + interpreter), 0u) << message;
    EXPECT_NE(message.find("drive C was not made"), std::string::npos) << message;
    // Neither a drive nor a staging folder may remain, or the next run would take a drive without
    // an interpreter for a finished one.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"folder"}) << interpreter;
  }
  // The next run tries again.
  EXPECT_TRUE(prepareDriveC(scratch / "drive_c", kInterpreter, "db.fil").ok());
  EXPECT_TRUE(scratch.exists("drive_c/COMMAND.COM"));
}

TEST(PrepareDriveC, AnExistingDriveIsLeftAsItIs) {
  ScratchFolder scratch;
  scratch.makeFolder("drive_c");
  EXPECT_TRUE(prepareDriveC(scratch / "drive_c", kInterpreter, "db.fil").ok());
  // Even an empty folder counts as a drive that stands: no wtools or interpreter is added to it.
  EXPECT_TRUE(scratch.entries("drive_c").empty());
  // A symlink that leads nowhere also counts as something already there. The call succeeds without
  // making the target; startDriveC is what refuses such a drive.
  scratch.link("dangling", scratch / "nowhere");
  EXPECT_TRUE(prepareDriveC(scratch / "dangling", kInterpreter, "db.fil").ok());
  EXPECT_FALSE(scratch.exists("nowhere"));
}

TEST(PrepareDriveC, RunsStartedTogetherAllGetTheOneWholeDrive) {
  constexpr int kRounds = 20;
  constexpr int kRuns = 4;
  // Who wins depends on timing, so the race is run repeatedly, on a fresh folder each time.
  for (int round = 0; round < kRounds; ++round) {
    ScratchFolder scratch;
    // The pipe is a starting gate. Nothing is ever written to it: read() returns at end of file
    // once the last write end is closed, so a child must first close its own copy or it would wait
    // for ever.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) {
      pid_t pid = ::fork();
      // The child leaves through _exit, so it neither carries on with the loop nor runs
      // destructors of objects that the parent still uses.
      if (pid == 0) {
        ::close(gate[1]);
        char byte;
        [[maybe_unused]] ssize_t n = ::read(gate[0], &byte, 1);
        ::_exit(prepareDriveC(scratch / "drive_c", kInterpreter, "db.fil").ok() ? 0 : 1);
      }
      runs.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // all start at once
    for (pid_t pid : runs) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // Runs that lose the race must succeed too, by accepting the winner's drive.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"drive_c"}) << "round " << round;
    EXPECT_EQ(scratch.entries("drive_c"),
              (std::vector<std::string>{".vortim-interpreter", "COMMAND.COM", "wtools"}))
        << "round " << round;
    EXPECT_EQ(scratch.read("drive_c/COMMAND.COM"), readWholeFile(kInterpreter));
  }
}

}  // namespace
}  // namespace vortim
