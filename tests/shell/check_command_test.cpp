// `vortim --check` as a process without a terminal, as cron would run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/program_run.h"
#include "fakes/refusal_text.h"
#include "fakes/scratch_folder.h"
#include "host/drive_c/drive_c_lock.h"
#include "host/drive_c/drive_c_setup.h"

namespace vortim {
namespace {

Ended runCheck(const std::string& drive) {
  return runWithoutTerminal({"--check"}, {"VORTIM_DRIVE_C=" + drive, "PATH=/usr/bin:/bin"}, "/");
}

const std::string kLine =
    "\"SMITH\",\"bob\",\"12 Elm St\",\"City\",\"IL\",\"sales\",\"1\",40,\"2\"\r\n";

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
  scratch.write("drive_c/wtools/.db.fil.Ab12Cd", "left by a killed run");
  Ended sound = runCheck(drive());
  EXPECT_EQ(sound.exitStatus, 0);
  EXPECT_EQ(sound.messages, "db.fil: 1 record, sound\n");

  std::string damaged = kLine + "\r\n\x1A" + kLine;
  scratch.write("drive_c/wtools/db.fil", damaged);
  Ended found = runCheck(drive());
  EXPECT_EQ(found.exitStatus, 1);
  // As compilers and grep -n write it, so that an editor can jump there.
  std::string path = drive() + "/wtools/db.fil";
  EXPECT_TRUE(found.messages.starts_with(path + ":2: a line of nothing but blanks"))
      << found.messages;
  EXPECT_NE(found.messages.find("\n" + path + ":3: " + std::to_string(kLine.size()) +
                                " bytes stand behind the end mark"),
            std::string::npos)
      << found.messages;
  EXPECT_TRUE(found.messages.ends_with("db.fil: 1 record, 2 findings\n"));
  EXPECT_EQ(scratch.read("drive_c/wtools/db.fil"), damaged);
  EXPECT_EQ(scratch.read("drive_c/wtools/.db.fil.Ab12Cd"), "left by a killed run");
}

TEST_F(CheckCommandTest, TakesTheLockAsARunDoes) {
  scratch.write("drive_c/wtools/db.fil", kLine);
  DriveCLock run;
  ASSERT_EQ(refusalText(run.take(drive())), "");
  Ended ended = runCheck(drive());
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_NE(ended.messages.find("is in use by another run of the program"), std::string::npos)
      << ended.messages;
}

TEST_F(CheckCommandTest, AHardLinkedDatabaseIsRefused) {
  scratch.write("drive_c/wtools/db.fil", kLine);
  std::filesystem::create_hard_link(drive() + "/wtools/db.fil", scratch / "elsewhere");
  Ended ended = runCheck(drive());
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_TRUE(ended.messages.starts_with("vortim: cannot read " + drive() + "/wtools/db.fil: "))
      << ended.messages;
  EXPECT_NE(ended.messages.find("db.fil has 2 names (hard links)"), std::string::npos)
      << ended.messages;
}

// A file larger than the memory the check may use is read a block at a time:
// the check ends with its report, never with a signal.
TEST_F(CheckCommandTest, AFileLargerThanMemoryIsCheckedInBlocks) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#endif
#endif
  constexpr off_t kGiB = off_t{1} << 30;
  // Where reading a hole costs no disk: a fresh one in /tmp may take seconds.
  ScratchFolder memory(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  std::string large = memory / "drive_c";
  ASSERT_TRUE(prepareDriveC(large, VORTIM_COMMAND_BINARY, "db.fil").ok());
  // A record, the end mark, and a 3 GiB hole behind it: all of it is read.
  memory.write("drive_c/wtools/db.fil", kLine + "\x1A");
  ASSERT_EQ(::truncate((large + "/wtools/db.fil").c_str(), 3 * kGiB), 0);
  Ended ended = runWithoutTerminal({"--check"}, {"VORTIM_DRIVE_C=" + large}, "/", [] {
    struct rlimit limit = {2 * kGiB, 2 * kGiB};
    ::setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.exitStatus, 1);
  EXPECT_NE(ended.messages.find(":2: " + std::to_string(3 * kGiB - kLine.size() - 1) +
                                " bytes stand behind the end mark"),
            std::string::npos)
      << ended.messages;
  EXPECT_TRUE(ended.messages.ends_with("db.fil: 1 record, 1 finding\n")) << ended.messages;
}

}  // namespace
}  // namespace vortim
