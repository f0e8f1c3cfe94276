#include "host/drive_c/drive_c_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "fakes/refusal_text.h"
#include "fakes/scratch_folder.h"

namespace vortim {
namespace {

std::string inUseBy(const std::string& drive, pid_t pid) {
  return "the database in " + drive + "/wtools is in use by another run of the program (process " +
         std::to_string(pid) + "); end that run first";
}

TEST(DriveCLock, ASecondRunIsRefusedUntilTheFirstEnds) {
  ScratchFolder drive;
  drive.makeFolder("wtools");
  auto first = std::make_unique<DriveCLock>();
  EXPECT_EQ(refusalText(first->take(drive.path())), "");
  EXPECT_TRUE(first->held());
  EXPECT_EQ(drive.modeOf(std::string("wtools/") + kDriveCLockName), 0600u);

  DriveCLock second;
  EXPECT_EQ(refusalText(second.take(drive.path())), inUseBy(drive.path(), ::getpid()));
  EXPECT_FALSE(second.held());

  first.reset();
  EXPECT_EQ(refusalText(second.take(drive.path())), "");
  EXPECT_TRUE(second.held());
}

TEST(DriveCLock, TheSystemDropsTheLockOfAKilledRun) {
  ScratchFolder drive;
  drive.makeFolder("wtools");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t run = ::fork();
  if (run == 0) {
    DriveCLock lock;
    char ok = refusalText(lock.take(drive.path())).empty() ? 'y' : 'n';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  DriveCLock lock;
  EXPECT_EQ(refusalText(lock.take(drive.path())), inUseBy(drive.path(), run));
  ::kill(run, SIGKILL);
  ::waitpid(run, nullptr, 0);
  EXPECT_EQ(refusalText(lock.take(drive.path())), "");
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(DriveCLock, WithoutWtoolsNothingIsLockedOrMade) {
  ScratchFolder scratch;
  scratch.makeFolder("drive_c");
  scratch.write("drive_c/wtools", "a file, not the folder");
  for (const std::string& drive : {scratch / "none", scratch / "drive_c"}) {
    DriveCLock lock;
    EXPECT_EQ(refusalText(lock.take(drive)), "") << drive;
    EXPECT_FALSE(lock.held()) << drive;
  }
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"drive_c"});
  EXPECT_EQ(scratch.entries("drive_c"), std::vector<std::string>{"wtools"});
}

TEST(DriveCLock, ALockFileThatIsNoPlainFileOfTheDriveIsRefused) {
  ScratchFolder outside;
  outside.write("target", "keep", 0644);
  const std::string lockName = std::string("wtools/") + kDriveCLockName;
  auto asSymlink = [&](const ScratchFolder& drive) { drive.link(lockName, outside / "target"); };
  auto asFifo = [&](const ScratchFolder& drive) {
    ASSERT_EQ(::mkfifo((drive / lockName).c_str(), 0600), 0);
  };
  auto asFolder = [&](const ScratchFolder& drive) { drive.makeFolder(lockName); };
  ::alarm(10);  // a FIFO must not hang the start
  const std::vector<std::function<void(const ScratchFolder&)>> kinds = {asSymlink, asFifo,
                                                                        asFolder};
  for (const auto& make : kinds) {
    ScratchFolder drive;
    drive.makeFolder("wtools");
    make(drive);
    DriveCLock lock;
    std::string message = refusalText(lock.take(drive.path()));
    EXPECT_EQ(message.find("cannot lock drive C against a second run: " + (drive / lockName)), 0u)
        << message;
    EXPECT_FALSE(lock.held());
  }
  ::alarm(0);
  EXPECT_EQ(outside.read("target"), "keep");
  EXPECT_EQ(outside.modeOf("target"), 0644u);
}

}  // namespace
}  // namespace vortim
