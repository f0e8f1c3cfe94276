// What a second account on the same machine could do to an operator's
// drive C, tried: each test is one attack, and the operator's records and
// interpreter must stay out of its reach.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/other_run.h"
#include "fakes/other_user.h"
#include "fakes/refusal_text.h"
#include "fakes/scratch_folder.h"
#include "host/descriptors/unique_fd.h"
#include "host/drive_c/drive_c_lock.h"
#include "host/drive_c/drive_c_setup.h"
#include "host/drive_c/drive_c_start.h"
#include "host/drive_c/drive_c_trust.h"
#include "host/files/files.h"
#include "host/processes/processes.h"

namespace vortim {
namespace {

const std::string kInterpreter = VORTIM_COMMAND_BINARY;

// Waits up to ten seconds for `done`.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(DriveCAttacks, SwappingDriveCUnderARunReachesNeitherTheRecordsNorTheInterpreter) {
  SKIP_WITHOUT_OTHER_USER();
  SharedScratch scratch;
  scratch.makeFolder("shared", 0700);
  const std::string drive = scratch / "shared/drive_c";
  ASSERT_TRUE(prepareDriveC(drive, kInterpreter, "db.fil").ok());
  ::chmod((scratch / "shared").c_str(), 0777);

  // A folder above that others may write is refused at the start.
  DriveCStart start = startDriveC(drive, kInterpreter, "c:\\wtools\\db.fil", {});
  EXPECT_EQ(refusalText(start.allowed),
            "refusing to use drive C: the folder " + (scratch / "shared") +
                " is writable by group or others, who could put something else "
                "in its place; make it private with: chmod go-w '" +
                (scratch / "shared") + "'");
  EXPECT_FALSE(start.drive.held());
  EXPECT_FALSE(start.lock.held());

  // A run that holds the drive stays on it when it is swapped under the run.
  scratch.write("shared/drive_c/COMMAND.COM", touching(scratch / "ran-ours"), 0700);
  UniqueFd held = openFolder(drive);
  PosixFileSystem files(drive, held.get());
  PosixProcessRunner runner(drive, held.get(), -1);
  ASSERT_TRUE(asOtherUser([&] {
    return ::rename(drive.c_str(), (scratch / "shared/moved").c_str()) == 0 &&
           folder(drive, 0777) && folder(drive + "/wtools", 0777) &&
           put(drive + "/wtools/db.fil", "", 0666) &&
           put(drive + "/COMMAND.COM", touching(scratch / "shared/ran-theirs"), 0777);
  }));
  const std::string database = drive + "/wtools/db.fil";
  // The held drive was prepared with an empty db.fil already.
  HostStatus created = files.createEmpty(database);
  ASSERT_TRUE(created || created.failedWith(HostErrorKind::Exists));
  HostResult<FileHandle> handle = files.openExisting(database, FileAccess::Write);
  ASSERT_TRUE(handle);
  const std::string line = "\"SMITH\",\"\",\"\",\"\",\"\",\"\",\"123-45-6789\",0,\"\"\r\n";
  EXPECT_TRUE(
      files.write(*handle, reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  files.close(*handle);
  EXPECT_EQ(scratch.read("shared/moved/wtools/db.fil"), line);
  EXPECT_EQ(scratch.read("shared/drive_c/wtools/db.fil"), "");

  RunResult result = runner.run(drive + "/COMMAND.COM", "/C x");
  EXPECT_EQ(result.start, StartResult::Ran);
  EXPECT_TRUE(scratch.exists("ran-ours"));
  EXPECT_FALSE(scratch.exists("shared/ran-theirs"));
}

TEST(DriveCAttacks, NoDriveCIsMadeWhereOthersCouldReplaceIt) {
  ScratchFolder scratch;
  scratch.makeFolder("shared", 0777);
  DriveCStart start =
      startDriveC(scratch / "shared/new/drive_c", kInterpreter, "c:\\wtools\\db.fil", {});
  EXPECT_EQ(refusalText(start.allowed)
                .find("refusing to use drive C: the folder " + (scratch / "shared") +
                      " is writable by group or others"),
            0u)
      << refusalText(start.allowed);
  EXPECT_TRUE(scratch.entries("shared").empty());
  // A sticky folder of root's, like /tmp, is a safe place.
  scratch.makeFolder("tmp", 01777);
  EXPECT_EQ(
      refusalText(
          startDriveC(scratch / "tmp/drive_c", kInterpreter, "c:\\wtools\\db.fil", {}).allowed),
      "");
  EXPECT_TRUE(scratch.exists("tmp/drive_c/COMMAND.COM"));
}

TEST(DriveCAttacks, ADanglingSymlinkAsDriveCIsRefusedAndWhatOthersPutThereToo) {
  SKIP_WITHOUT_OTHER_USER();
  SharedScratch scratch;
  scratch.makeFolder("tmp", 01777);
  scratch.link("drive_c", scratch / "tmp/target");
  const std::string drive = scratch / "drive_c";

  DriveCStart first = startDriveC(drive, kInterpreter, "c:\\wtools\\db.fil", {});
  EXPECT_EQ(refusalText(first.allowed),
            "refusing to use drive C: " + drive +
                " is a symlink to a folder that does not exist, which someone else could make; "
                "make that folder yourself (mode 0700) or remove the symlink");
  EXPECT_FALSE(first.drive.held());
  EXPECT_FALSE(scratch.exists("tmp/target"));

  ASSERT_TRUE(asOtherUser([&] {
    return folder(scratch / "tmp/target", 0700) && folder(scratch / "tmp/target/wtools", 0700) &&
           put(scratch / "tmp/target/COMMAND.COM", touching(scratch / "tmp/ran"), 0700);
  }));
  DriveCStart second = startDriveC(drive, kInterpreter, "c:\\wtools\\db.fil", {});
  // Whose it is, by name, and no advice to take it over.
  EXPECT_EQ(refusalText(second.allowed),
            "refusing to use drive C: " + (scratch / "tmp/target") + " (where " + drive +
                " leads) belongs to " + userName(kOtherUser) + ", not to " + userName(0) +
                " who runs the program; run the program as " + userName(kOtherUser) +
                " to use it, or point VORTIM_DRIVE_C at a drive C of your own");
  EXPECT_FALSE(second.drive.held());
  EXPECT_FALSE(scratch.exists("tmp/ran"));
}

TEST(DriveCAttacks, ASymlinkAsDriveCIsFollowedOnceToAFolderOfTheUsers) {
  ScratchFolder scratch;
  scratch.makeFolder("tmp", 01777);
  scratch.makeFolder("tmp/target", 0700);
  scratch.link("drive_c", scratch / "tmp/target");
  DriveCStart start = startDriveC(scratch / "drive_c", kInterpreter, "c:\\wtools\\db.fil", {});
  EXPECT_EQ(refusalText(start.allowed), "");
  EXPECT_TRUE(start.drive.held());
  // The folder was there, so nothing was prepared in it.
  EXPECT_TRUE(scratch.entries("tmp/target").empty());
}

TEST(DriveCAttacks, AComspecThatLeadsOutOrThroughFoldersOthersWriteNeverRuns) {
  SKIP_WITHOUT_OTHER_USER();
  SharedScratch scratch;
  const std::string drive = scratch / "drive_c";
  ASSERT_TRUE(prepareDriveC(drive, kInterpreter, "db.fil").ok());
  ::chmod(drive.c_str(), 0711);
  scratch.makeFolder("drive_c/pub", 0777);
  scratch.makeFolder("outside", 0755);
  scratch.write("outside/prog", touching(scratch / "ran-outside"), 0755);
  scratch.write("drive_c/wtools/tool.com", touching(scratch / "ran-inside"), 0700);
  scratch.link("drive_c/wtools/link", scratch / "outside/prog");
  scratch.link("drive_c/wtools/up", "../../outside/prog");
  scratch.link("drive_c/wtools/ok", "../wtools/./tool.com");
  ASSERT_TRUE(asOtherUser(
      [&] { return put(drive + "/pub/prog.com", touching(scratch / "ran-planted"), 0755); }));

  struct Case {
    std::string program;  // beneath drive C
    std::string because;  // empty: it runs
  };
  const Case cases[] = {
      {"wtools/link", drive + "/wtools/link is a symlink that leads out of " + drive + ", to " +
                          (scratch / "outside/prog") + "; name a program inside drive C"},
      {"wtools/up", drive + "/wtools/up leads out of " + drive + "; name a program inside drive C"},
      {"pub/prog.com", "the folder " + drive +
                           "/pub is writable by group or others, who could put something else "
                           "in its place; make it private with: chmod go-w '" +
                           drive + "/pub'"},
      {"wtools/ok", ""},
  };
  UniqueFd held = openFolder(drive);
  PosixProcessRunner runner(drive, held.get(), -1);
  for (const Case& c : cases) {
    RunResult result = runner.run(drive + "/" + c.program, "/C sort.exe x");
    if (c.because.empty()) {
      EXPECT_EQ(result.start, StartResult::Ran) << c.program << ": " << result.refusal;
    } else {
      EXPECT_EQ(result.start, StartResult::Refused) << c.program;
      EXPECT_EQ(result.refusal, "refusing to run the command interpreter: " + c.because);
    }
  }
  EXPECT_FALSE(scratch.exists("ran-outside"));
  EXPECT_FALSE(scratch.exists("ran-planted"));
  EXPECT_TRUE(scratch.exists("ran-inside"));
}

// A quit command that waits for the test: it says which descriptors it got
// and that it started, then waits on the FIFO `go`.
std::string waitingCommand(const ScratchFolder& scratch, const std::string& variant) {
  return "#!/bin/sh\n# " + variant + "\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done > '" +
         (scratch / "fds") + "'\ntouch '" + (scratch / "started") + "'\nread line < '" +
         (scratch / "go") + "'\ntouch '" + (scratch / "finished") + "'\n";
}

// `drive` prepared with a waiting command as the installed interpreter
// (`installed` in `scratch`), and the FIFO that it waits on.
void prepareWithWaitingCommand(const ScratchFolder& scratch, const std::string& drive) {
  ASSERT_EQ(::mkfifo((scratch / "go").c_str(), 0600), 0);
  scratch.write("installed", waitingCommand(scratch, "ours"), 0700);
  ASSERT_TRUE(prepareDriveC(drive, scratch / "installed", "db.fil").ok());
}

// Starts a run on the drive that runs `program` as its quit command, and
// kills the run once the command has started. The run's process id.
pid_t runKilledDuringItsCommand(const ScratchFolder& scratch, const std::string& drive,
                                const std::string& installed, const std::string& program) {
  pid_t run = ::fork();
  if (run == 0) {
    DriveCStart start = startDriveC(drive, installed, "c:\\wtools\\db.fil", {});
    if (!start.allowed.ok() || !start.lock.held()) ::_exit(3);
    PosixProcessRunner runner(drive, start.drive.descriptor(), start.lock.descriptor());
    runner.run(program, "/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil");
    ::_exit(0);
  }
  EXPECT_TRUE(eventually([&] { return scratch.exists("started"); }));
  ::kill(run, SIGKILL);
  ::waitpid(run, nullptr, 0);
  return run;
}

TEST(DriveCLockOverQuitCommands, TheProgramsOwnInterpreterKeepsTheDriveUntilItEnds) {
  ScratchFolder scratch;
  const std::string drive = scratch / "drive_c";
  ASSERT_NO_FATAL_FAILURE(prepareWithWaitingCommand(scratch, drive));

  pid_t run =
      runKilledDuringItsCommand(scratch, drive, scratch / "installed", drive + "/COMMAND.COM");
  DriveCLock second;
  EXPECT_EQ(refusalText(second.take(drive)), inUseBy(drive, run));
  EXPECT_FALSE(scratch.exists("finished"));
  UniqueFd go(::open((scratch / "go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(go.valid());
  ASSERT_EQ(::write(go.get(), "\n", 1), 1);
  EXPECT_TRUE(eventually([&] { return second.take(drive).ok(); }));
  EXPECT_TRUE(scratch.exists("finished"));
}

TEST(DriveCLockOverQuitCommands, AnyOtherCommandGetsNoLockAndEndsWithTheRun) {
  ScratchFolder scratch;
  const std::string drive = scratch / "drive_c";
  ASSERT_NO_FATAL_FAILURE(prepareWithWaitingCommand(scratch, drive));
  scratch.write("drive_c/wtools/other.com", waitingCommand(scratch, "someone else's"), 0700);

  runKilledDuringItsCommand(scratch, drive, scratch / "installed", drive + "/wtools/other.com");
  DriveCLock second;
  EXPECT_EQ(refusalText(second.take(drive)), "");
  EXPECT_EQ(scratch.read("fds").find(kDriveCLockName), std::string::npos) << scratch.read("fds");
  // Ended with the run: no one is left waiting on the FIFO.
  EXPECT_TRUE(eventually([&] {
    UniqueFd go(::open((scratch / "go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    return !go.valid() && errno == ENXIO;
  }));
  EXPECT_FALSE(scratch.exists("finished"));
}

struct Ran {
  int exitStatus = -1;
  std::string output;
};

// Runs the installed interpreter by hand on `drive`, as a shell would.
Ran runInterpreterByHand(const std::string& drive, const std::string& line) {
  Ran ran;
  int output[2];
  if (::pipe(output) != 0) return ran;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    std::string variable = "VORTIM_DRIVE_C=" + drive;
    char* envp[] = {variable.data(), nullptr};
    std::string program = kInterpreter;
    std::string tail = line;
    char* argv[] = {program.data(), tail.data(), nullptr};
    ::alarm(20);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  ::close(output[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(output[0], buffer, sizeof buffer)) > 0) ran.output.append(buffer, size_t(n));
  ::close(output[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ran.exitStatus = WEXITSTATUS(status);
  return ran;
}

TEST(DriveCLockOverQuitCommands, TheInterpreterSortsOnlyUnderTheRunsLock) {
  ScratchFolder scratch;
  const std::string drive = scratch / "drive_c";
  const std::string sort = "/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil";
  DriveCStart start = startDriveC(drive, kInterpreter, "c:\\wtools\\db.fil", {});
  ASSERT_EQ(refusalText(start.allowed), "");
  scratch.write("drive_c/wtools/db.fil", "\"B\"\r\n\"A\"\r\n");

  // Started by the run, it works under the lock that it is handed.
  PosixProcessRunner runner(drive, start.drive.descriptor(), start.lock.descriptor());
  RunResult result = runner.run(drive + "/COMMAND.COM", sort);
  EXPECT_EQ(result.start, StartResult::Ran);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(scratch.read("drive_c/wtools/db.fil"), "\"A\"\r\n\"B\"\r\n");

  // A copy of it that the program did not place (one that COMSPEC names)
  // gets no lock, but works under the lock of the run that started it.
  scratch.write("drive_c/wtools/db.fil", "\"F\"\r\n\"E\"\r\n");
  // One byte more at its end: the same program, but not the copy placed.
  scratch.write("drive_c/wtools/mine.com", readWholeFile(kInterpreter) + "\n", 0700);
  ::setenv("VORTIM_DRIVE_C", drive.c_str(), 1);
  result = runner.run(drive + "/wtools/mine.com", sort);
  ::unsetenv("VORTIM_DRIVE_C");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(scratch.read("drive_c/wtools/db.fil"), "\"E\"\r\n\"F\"\r\n");

  // Started by anyone else while a run holds the drive, it changes nothing.
  start = DriveCStart();
  OtherRun otherRun(drive);
  ASSERT_TRUE(otherRun.tookLock());
  scratch.write("drive_c/wtools/db.fil", "\"D\"\r\n\"C\"\r\n");
  Ran ran = runInterpreterByHand(drive, sort);
  EXPECT_EQ(ran.exitStatus, 1);
  EXPECT_EQ(ran.output, "Drive C not used: " + inUseBy(drive, otherRun.pid()) + "\n");
  EXPECT_EQ(scratch.read("drive_c/wtools/db.fil"), "\"D\"\r\n\"C\"\r\n");

  // With the drive free it takes the lock itself.
  otherRun.kill();
  ran = runInterpreterByHand(drive, sort);
  EXPECT_EQ(ran.exitStatus, 0) << ran.output;
  EXPECT_EQ(scratch.read("drive_c/wtools/db.fil"), "\"C\"\r\n\"D\"\r\n");
}

TEST(RefreshInterpreter, AnUpgradeReachesAPreparedDriveAndAHandPlacedOneStays) {
  ScratchFolder scratch;
  const std::string drive = scratch / "drive_c";
  auto saying = [&](const std::string& word) {
    return "#!/bin/sh\necho " + word + " > '" + (scratch / "said") + "'\n";
  };
  scratch.write("one", saying("one"), 0755);
  scratch.write("two", saying("two"), 0755);
  ASSERT_EQ(refusalText(startDriveC(drive, scratch / "one", "c:\\wtools\\db.fil", {}).allowed), "");
  EXPECT_EQ(scratch.read("drive_c/COMMAND.COM"), saying("one"));

  {
    DriveCStart start = startDriveC(drive, scratch / "two", "c:\\wtools\\db.fil", {});
    ASSERT_EQ(refusalText(start.allowed), "");
    EXPECT_EQ(failureText(start.refreshed), "");
    PosixProcessRunner runner(drive, start.drive.descriptor(), start.lock.descriptor());
    EXPECT_EQ(runner.run(drive + "/COMMAND.COM", "/C x").start, StartResult::Ran);
  }
  EXPECT_EQ(scratch.read("said"), "two\n");
  EXPECT_EQ(scratch.read("drive_c/COMMAND.COM"), saying("two"));
  EXPECT_EQ(scratch.modeOf("drive_c/COMMAND.COM"), 0700u);
  EXPECT_EQ(scratch.entries("drive_c"),
            (std::vector<std::string>{".vortim-interpreter", "COMMAND.COM", "wtools"}));

  // Put there by hand: never replaced, whatever is installed.
  scratch.write("drive_c/COMMAND.COM", saying("mine"), 0700);
  EXPECT_EQ(refusalText(startDriveC(drive, scratch / "one", "c:\\wtools\\db.fil", {}).allowed), "");
  EXPECT_EQ(scratch.read("drive_c/COMMAND.COM"), saying("mine"));
  // Nor is a copy of an installed one that no marker names.
  ::unlink((scratch / "drive_c/.vortim-interpreter").c_str());
  scratch.write("drive_c/COMMAND.COM", saying("one"), 0700);
  EXPECT_EQ(refusalText(startDriveC(drive, scratch / "two", "c:\\wtools\\db.fil", {}).allowed), "");
  EXPECT_EQ(scratch.read("drive_c/COMMAND.COM"), saying("one"));
}

}  // namespace
}  // namespace vortim

namespace vortim {
namespace {

// Runs `step` in a child process and kills it after `micros`.
void killedAfter(int micros, const std::function<void()>& step) {
  pid_t pid = ::fork();
  if (pid == 0) {
    step();
    ::_exit(0);
  }
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(KilledPreparation, AKillAtAnyMomentLeavesNothingTheNextRunTripsOn) {
  ScratchFolder interpreters;
  interpreters.write("old", "#!/bin/sh\necho old\n", 0755);
  for (int round = 0; round < 40; ++round) {
    ScratchFolder scratch;
    const std::string drive = scratch / "drive_c";
    bool refreshing = round % 2 == 1;
    if (refreshing) {
      ASSERT_TRUE(prepareDriveC(drive, interpreters / "old", "db.fil").ok());
    }
    killedAfter(round * 150, [&] {
      DriveCStart start = startDriveC(drive, kInterpreter, "c:\\wtools\\db.fil", {});
    });

    DriveCStart start = startDriveC(drive, kInterpreter, "c:\\wtools\\db.fil", {});
    EXPECT_EQ(refusalText(start.allowed), "") << "round " << round;
    EXPECT_EQ(failureText(start.refreshed), "") << "round " << round;
    EXPECT_EQ(scratch.read("drive_c/COMMAND.COM"), readWholeFile(kInterpreter))
        << "round " << round;
    EXPECT_EQ(scratch.entries("drive_c"),
              (std::vector<std::string>{".vortim-interpreter", "COMMAND.COM", "wtools"}))
        << "round " << round;  // Nor a staging folder beside it.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"drive_c"}) << "round " << round;
  }
}

}  // namespace
}  // namespace vortim

namespace vortim {
namespace {

bool sortIsWriting(const ScratchFolder& scratch) {
  for (const std::string& name : scratch.entries("drive_c/wtools")) {
    if (temporaryNameMatches(name, "db.fil")) return true;
  }
  return false;
}

TEST(DriveCLockOverQuitCommands, AnOrphanedSortCannotOverwriteANewerDatabase) {
  ScratchFolder scratch;
  const std::string drive = scratch / "drive_c";
  ASSERT_TRUE(prepareDriveC(drive, kInterpreter, "db.fil").ok());
  std::string records;
  for (int i = 0; i < 300000; ++i) {
    records += "\"" + std::to_string(999999 - i) + "\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n";
  }
  scratch.write("drive_c/wtools/db.fil", records);

  pid_t run = ::fork();
  if (run == 0) {
    // As a run has it: its interpreter could find drive C by this name too.
    ::setenv("VORTIM_DRIVE_C", drive.c_str(), 1);
    DriveCStart start = startDriveC(drive, kInterpreter, "c:\\wtools\\db.fil", {});
    PosixProcessRunner runner(drive, start.drive.descriptor(), start.lock.descriptor());
    runner.run(drive + "/COMMAND.COM", "/C sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil");
    ::_exit(0);
  }
  // Killed while its sort writes the sorted copy.
  ASSERT_TRUE(eventually([&] { return sortIsWriting(scratch); }));
  ::kill(run, SIGKILL);
  ::waitpid(run, nullptr, 0);

  // The next run gets in only once the sort is done, and its record stays.
  DriveCLock next;
  ASSERT_TRUE(eventually([&] { return next.take(drive).ok(); }));
  const std::string added = "\"ZZNEW\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n";
  {
    std::ofstream database(drive + "/wtools/db.fil", std::ios::binary | std::ios::app);
    database << added;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string now = scratch.read("drive_c/wtools/db.fil");
  EXPECT_TRUE(now.ends_with(added)) << now.size() << " bytes";
  EXPECT_FALSE(sortIsWriting(scratch));
}

}  // namespace
}  // namespace vortim
