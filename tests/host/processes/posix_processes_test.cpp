/*
 * Starts small shell scripts through the process runner and checks what comes back: whether the
 * child could be started, its exit code, or the signal that ended it. Each test has a temporary
 * folder for its scripts and one runner, made on first use. The last test changes how the whole
 * test process treats SIGPIPE and has to put it back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "host/processes/processes.h"

namespace vortim {
namespace {

namespace fs = std::filesystem;

class PosixProcessesTest : public ::testing::Test {
 protected:
  PosixProcessesTest() {
    folder =
        fs::temp_directory_path() / ("vortim-processes-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
  }
  ~PosixProcessesTest() override { fs::remove_all(folder); }

  PosixProcessRunner& runner() {
    if (!runner_) {
      UniqueFd drive(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      runner_ = std::make_unique<PosixProcessRunner>(folder.string(), drive.get(), -1);
    }
    return *runner_;
  }

  std::string script(const std::string& name, const std::string& body) {
    std::string path = (folder / name).string();
    // The stream is a temporary and closes at the end of this statement. It must, as Linux refuses
    // to run a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  fs::path folder;
  std::unique_ptr<PosixProcessRunner> runner_;
};

TEST_F(PosixProcessesTest, ReportsHowTheChildEnded) {
  struct Case {
    const char* body;
    int exitStatus;
  };
  // A signal is reported as a shell does it, as 128 plus its number: SIGKILL is 9, so 137.
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -KILL $$", 128 + SIGKILL},
      // The tail is the one argument after the program's own name.
      {"test \"$1\" = '/C sort.exe a /o a' || exit 9", 0},
  };
  for (const Case& c : cases) {
    RunResult result = runner().run(script("child", c.body), "/C sort.exe a /o a");
    EXPECT_EQ(result.start, StartResult::Ran) << c.body;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.body;
  }
  // Nothing there that could be started: no question of trust.
  fs::create_directories(folder / "sub");
  // The empty name gives the path of the test folder itself, a second folder beside "sub".
  for (const char* name : {"missing", "sub", "missing/x", ""}) {
    EXPECT_EQ(runner().run((folder / name).string(), "/C x").start, StartResult::CannotStart)
        << name;
  }
}

TEST_F(PosixProcessesTest, ChildGetsSigpipeBackEvenWhereTheProgramIgnoresIt) {
  struct sigaction ignore {
  }, previous{};
  // With the signal still ignored, the script's kill would do nothing and the script would reach
  // its exit 0. The old disposition is put back before the check, so later tests do not inherit
  // this one.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  // A shell cannot take back a signal ignored on entry: it dies of it only
  // when the disposition was reset.
  RunResult result = runner().run(script("pipe", "kill -PIPE $$\nexit 0"), "/C x");
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(result.exitStatus, 128 + SIGPIPE);
}

}  // namespace
}  // namespace vortim
