// The program's start-up on drive C, run as a process without a terminal:
// everything here happens before it would need one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fakes/other_run.h"
#include "fakes/program_run.h"
#include "fakes/refusal_text.h"
#include "fakes/scratch_folder.h"
#include "host/drive_c/drive_c_lock.h"
#include "host/drive_c/drive_c_setup.h"

namespace vortim {
namespace {

// The environment list is handed on as it stands, so a test takes HOME or VORTIM_DRIVE_C away from
// the program by leaving it out of the list.
Ended runProgram(std::vector<std::string> env, const std::string& folder) {
  return runWithoutTerminal({}, std::move(env), folder);
}

// Gives each test a fresh drive that start-up would accept, with a record in the database and a
// leftover temporary beside it. A test changes what it needs to and then calls run().
class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Preparation has to come first: it lays down an empty db.fil, which the next line fills with
    // a record. If it fails, the test body is not run.
    ASSERT_TRUE(prepareDriveC(drive(), VORTIM_COMMAND_BINARY, "db.fil").ok());
    scratch.write("drive_c/wtools/db.fil", "\"SMITH\"\r\n");
    scratch.write("drive_c/wtools/.db.fil.Ab12Cd", "\"SMITH\"\r\n");
  }
  std::string drive() const { return scratch / "drive_c"; }
  Ended run() const {
    return runProgram({"PATH=/usr/bin:/bin", "VORTIM_DRIVE_C=" + drive()}, drive());
  }

  ScratchFolder scratch;
};

TEST(StartWithoutDrive, NoPlaceForDriveCIsRefusedAndNothingIsMade) {
  ScratchFolder current;
  Ended ended = runProgram({"PATH=/usr/bin:/bin"}, current.path());
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_EQ(ended.messages,
            "vortim: there is no place for drive C: HOME is not set; set VORTIM_DRIVE_C (or HOME) "
            "to a folder of yours\n");
  // The folder given to the run started out empty, so an entry here would mean that something was
  // made in spite of the refusal.
  EXPECT_TRUE(current.entries().empty());
}

TEST_F(StartTest, AnInterpreterOthersCanChangeIsRefusedTouchingNothing) {
  ::chmod((drive() + "/COMMAND.COM").c_str(), 0777);
  Ended ended = run();
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_EQ(ended.messages, "vortim: refusing to use drive C: " + drive() +
                                "/COMMAND.COM is writable by group or others; make it private "
                                "with: chmod go-w '" +
                                drive() + "/COMMAND.COM'\n");
  // The temporary is still there and no .vortim.lock has appeared, so the refusal comes before
  // both the locking and the clean-up.
  EXPECT_EQ(scratch.entries("drive_c/wtools"),
            (std::vector<std::string>{".db.fil.Ab12Cd", "db.fil"}));
}

TEST(StartOnAnOpenDrive, AFolderAboveThatOthersMayWriteIsRefusedBeforeAnythingIsUsed) {
  ScratchFolder scratch;
  scratch.makeFolder("shared", 0700);
  const std::string drive = scratch / "shared/drive_c";
  // The folder above is still 0700 here, so preparation succeeds. Opening it to others only
  // afterwards leaves that folder as the one reason to refuse.
  ASSERT_TRUE(prepareDriveC(drive, VORTIM_COMMAND_BINARY, "db.fil").ok());
  ::chmod((scratch / "shared").c_str(), 0777);
  Ended ended = runProgram({"PATH=/usr/bin:/bin", "VORTIM_DRIVE_C=" + drive}, scratch.path());
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_EQ(ended.messages, "vortim: refusing to use drive C: the folder " + (scratch / "shared") +
                                " is writable by group or others, who could put something else "
                                "in its place; make it private with: chmod go-w '" +
                                (scratch / "shared") + "'\n");
  // Nothing but the empty database that the preparation laid down.
  EXPECT_EQ(scratch.entries("shared/drive_c/wtools"), std::vector<std::string>{"db.fil"});
  EXPECT_EQ(scratch.read("shared/drive_c/wtools/db.fil"), "");
}

TEST(StartOnAnOpenDrive, ADanglingSymlinkIsRefusedAndNotPrepared) {
  ScratchFolder scratch;
  // The name drive_c exists while the folder behind it does not, which start-up must tell apart
  // from a drive that is simply missing.
  scratch.link("drive_c", scratch / "nowhere");
  Ended ended =
      runProgram({"PATH=/usr/bin:/bin", "VORTIM_DRIVE_C=" + (scratch / "drive_c")}, scratch.path());
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_EQ(ended.messages, "vortim: refusing to use drive C: " + (scratch / "drive_c") +
                                " is a symlink to a folder that does not exist, which someone "
                                "else could make; make that folder yourself (mode 0700) or "
                                "remove the symlink\n");
  EXPECT_FALSE(scratch.exists("nowhere"));
}

TEST_F(StartTest, ASecondRunSaysWhoHoldsTheDatabaseAndWritesNothing) {
  DriveCLock first;
  // The test process itself holds the lock, which is why the message below names getpid(). The
  // lock object has to outlive the run.
  ASSERT_EQ(refusalText(first.take(drive())), "");
  Ended ended = run();
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_EQ(ended.messages, "vortim: " + inUseBy(drive(), ::getpid()) + "\n");
  // The first run's temporary is its own business.
  EXPECT_EQ(scratch.entries("drive_c/wtools"),
            (std::vector<std::string>{".db.fil.Ab12Cd", ".vortim.lock", "db.fil"}));
  EXPECT_EQ(scratch.read("drive_c/wtools/db.fil"), "\"SMITH\"\r\n");
}

TEST_F(StartTest, TemporariesOfAKilledRunAreRemovedAtTheNextStart) {
  ScratchFolder outside;
  outside.write("kept", "outside");
  // A symlink named like a temporary must stay, and the clean-up must not reach through it to the
  // file outside.
  scratch.link("drive_c/wtools/.ndb.fil.Zz99Yy", outside / "kept");
  Ended ended = run();
  // No terminal to go on with, but the start-up has been done.
  EXPECT_EQ(ended.exitStatus, 1);
  // A refusal exits with 1 as well, so only the text tells a completed start-up from a refused
  // one.
  EXPECT_EQ(ended.messages.find("vortim: refusing"), std::string::npos) << ended.messages;
  // Only .db.fil.Ab12Cd has gone. The lock file outlives the run that made it, so its presence
  // alone is no sign of a live run.
  EXPECT_EQ(scratch.entries("drive_c/wtools"),
            (std::vector<std::string>{".ndb.fil.Zz99Yy", ".vortim.lock", "db.fil"}));
  EXPECT_EQ(outside.read("kept"), "outside");
}

}  // namespace
}  // namespace vortim
