// `vortim --check` as a process without a terminal, as cron would run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/drive_c/drive_c_lock.h"
#include "host/drive_c/drive_c_setup.h"
#include "host/program_run.h"
#include "host/scratch_folder.h"

namespace vortim {
namespace {

// The drive is named through VORTIM_DRIVE_C, so the run checks the one in the test's scratch
// folder.
Ended runCheck(const std::string& drive) {
  return runWithoutTerminal({"--check"}, {"VORTIM_DRIVE_C=" + drive, "PATH=/usr/bin:/bin"}, "/");
}

// A sound record: quoted texts, the hours bare, and CR LF at the end. The tests count on its being
// sound and on its length.
const std::string kLine =
    "\"SMITH\",\"bob\",\"12 Elm St\",\"City\",\"IL\",\"sales\",\"1\",40,\"2\"\r\n";

// Gives each test its own prepared drive. A failed ASSERT in SetUp keeps the test body from
// running on a half-made drive.
class CheckCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prepareDriveC(drive(), VORTIM_COMMAND_BINARY, "db.fil").ok());
  }
  std::string drive() const { return scratch / "drive_c"; }
  ScratchFolder scratch;
};

TEST_F(CheckCommandTest, SaysSoundOrWhatIsWrongAndChangesNothing) {
  scratch.write("drive_c/wtools/db.fil", kLine);
  // A leftover beside the database. The exact match on the messages shows that the check does not
  // mention it, and the last expectation that it is not removed.
  scratch.write("drive_c/wtools/.db.fil.Ab12Cd", "left by a killed run");
  Ended sound = runCheck(drive());
  EXPECT_EQ(sound.exitStatus, 0);
  EXPECT_EQ(sound.messages, "db.fil: 1 record, sound\n");

  std::string damaged = kLine + "\r\n\x1A" + kLine;
  scratch.write("drive_c/wtools/db.fil", damaged);
  Ended found = runCheck(drive());
  EXPECT_EQ(found.exitStatus, 1);
  EXPECT_NE(found.messages.find("line 2: a line of nothing but blanks"), std::string::npos);
  EXPECT_NE(found.messages.find("line 3: " + std::to_string(kLine.size()) +
                                " bytes stand behind the end mark"),
            std::string::npos)
      << found.messages;
  EXPECT_TRUE(found.messages.ends_with("db.fil: 1 record, 2 findings\n"));
  EXPECT_EQ(scratch.read("drive_c/wtools/db.fil"), damaged);
  EXPECT_EQ(scratch.read("drive_c/wtools/.db.fil.Ab12Cd"), "left by a killed run");
}

TEST_F(CheckCommandTest, TakesTheLockAsARunDoes) {
  scratch.write("drive_c/wtools/db.fil", kLine);
  // The test process holds the lock until the end of the test, so the child meets it as held by
  // another run. An empty string from take means that the lock was got.
  DriveCLock run;
  ASSERT_EQ(run.take(drive()), "");
  Ended ended = runCheck(drive());
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_NE(ended.messages.find("is in use by another run of the program"), std::string::npos)
      << ended.messages;
}

TEST_F(CheckCommandTest, AHardLinkedDatabaseIsRefused) {
  scratch.write("drive_c/wtools/db.fil", kLine);
  // The second name lies outside the drive but inside the scratch folder. The file's content is
  // sound, so the link alone causes the refusal.
  std::filesystem::create_hard_link(drive() + "/wtools/db.fil", scratch / "elsewhere");
  Ended ended = runCheck(drive());
  EXPECT_EQ(ended.exitStatus, 1);
  // Exit status 1 also stands for findings and a held lock, so the message has to tell the cases
  // apart.
  EXPECT_NE(ended.messages.find("cannot read " + drive() + "/wtools/db.fil"), std::string::npos)
      << ended.messages;
}

}  // namespace
}  // namespace vortim
