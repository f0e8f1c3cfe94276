/*
 * Tests DriveCLock, which keeps a second run off a drive C through a lock file in wtools. An empty
 * refusal text from take() does not prove that the lock is held: without a wtools folder the call
 * succeeds and locks nothing, so the tests check held() as well. A refusal over a busy drive names
 * the process that has it.
 */
#include "host/drive_c/drive_c_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "fakes/other_run.h"
#include "fakes/refusal_text.h"
#include "fakes/scratch_folder.h"

namespace vortim {
namespace {

TEST(DriveCLock, ASecondRunIsRefusedUntilTheFirstEnds) {
  ScratchFolder drive;
  drive.makeFolder("wtools");
  // Kept by pointer so that the first lock can end while the second object lives on.
  auto first = std::make_unique<DriveCLock>();
  EXPECT_EQ(refusalText(first->take(drive.path())), "");
  EXPECT_TRUE(first->held());
  EXPECT_EQ(drive.modeOf(std::string("wtools/") + kDriveCLockName), 0600u);

  DriveCLock second;
  // Both locks are in this process, so the refusal names the test's own pid. A lock owned per
  // process, like fcntl's record locks, would let the second one in.
  EXPECT_EQ(refusalText(second.take(drive.path())), inUseBy(drive.path(), ::getpid()));
  EXPECT_FALSE(second.held());

  first.reset();
  EXPECT_EQ(refusalText(second.take(drive.path())), "");
  EXPECT_TRUE(second.held());
}

TEST(DriveCLock, TheSystemDropsTheLockOfAKilledRun) {
  ScratchFolder drive;
  drive.makeFolder("wtools");
  OtherRun run(drive.path());
  EXPECT_TRUE(run.tookLock());
  DriveCLock lock;
  EXPECT_EQ(refusalText(lock.take(drive.path())), inUseBy(drive.path(), run.pid()));
  run.kill();
  // Taken without waiting or retrying: the lock must be free as soon as kill() returns, and a
  // refused object can try again.
  EXPECT_EQ(refusalText(lock.take(drive.path())), "");
}

TEST(DriveCLock, WithoutWtoolsNothingIsLockedOrMade) {
  ScratchFolder scratch;
  scratch.makeFolder("drive_c");
  scratch.write("drive_c/wtools", "a file, not the folder");
  // One drive is missing altogether, the other has a plain file where the folder should be.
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
  // Following the symlink could have emptied the target or given it the lock file's mode 0600.
  EXPECT_EQ(outside.read("target"), "keep");
  EXPECT_EQ(outside.modeOf("target"), 0644u);
}

}  // namespace
}  // namespace vortim
