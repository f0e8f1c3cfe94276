#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "host/descriptors/posix_trusted_open.h"
#include "host/drive_c/drive_c_held.h"
#include "host/drive_c/drive_c_setup.h"
#include "host/drive_c/drive_c_trust.h"
#include "host/processes/processes.h"

extern char** environ;

namespace vortim {

namespace {

// What the child does between fork and exec, prepared before the fork so
// that the child only makes system calls.
struct ChildPlan {
  int program = -1;
  char** argv = nullptr;
  char** envp = nullptr;
  int inherit[2] = {-1, -1};  // kept open across the exec
  bool endWithParent = false;
  pid_t parent = 0;
  sigset_t mask;    // the parent's own, for the child once its handlers are gone
  int report = -1;  // where the child writes errno when the exec fails
};

[[noreturn]] void becomeChild(const ChildPlan& plan) {
  // No handler of the program runs in the child, not even before the exec;
  // Ctrl+C and a closed pipe belong to the child, as with system().
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction now;
    if (::sigaction(signal, nullptr, &now) != 0) continue;
    bool reset = signal == SIGINT || signal == SIGQUIT || signal == SIGPIPE;
    if (reset || (now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL)) {
      ::sigaction(signal, &defaults, nullptr);
    }
  }
  ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
  if (plan.endWithParent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != plan.parent) ::_exit(127);
  }
  for (int fd : plan.inherit) {
    if (fd >= 0) ::fcntl(fd, F_SETFD, 0);
  }
  // A script is read by its interpreter through /dev/fd: it must stay open.
  ::fcntl(plan.program, F_SETFD, 0);
  ::syscall(SYS_execveat, plan.program, "", plan.argv, plan.envp, AT_EMPTY_PATH);
  int error = errno;
  [[maybe_unused]] ssize_t n = ::write(plan.report, &error, sizeof error);
  ::_exit(127);
}

RunResult startAndWait(ChildPlan plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return {errno == ENOMEM ? StartResult::OutOfMemory : StartResult::CannotStart, 0, {}};
  }
  UniqueFd readEnd(report[0]);
  UniqueFd writeEnd(report[1]);
  plan.report = writeEnd.get();
  plan.parent = ::getpid();
  // Signals wait until the child has dropped the program's handlers.
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &plan.mask);
  pid_t child = ::fork();
  if (child == 0) becomeChild(plan);
  int forkError = errno;
  ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
  errno = forkError;
  if (child < 0) {
    return {errno == ENOMEM ? StartResult::OutOfMemory : StartResult::CannotStart, 0, {}};
  }
  writeEnd = UniqueFd();
  int error = 0;
  ssize_t n;
  while ((n = ::read(readEnd.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  RunResult result;
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof error)) {
    result.start = error == ENOMEM ? StartResult::OutOfMemory : StartResult::CannotStart;
    result.error = error;
    return result;
  }
  if (waited == child && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (waited == child && WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

}  // namespace

PosixProcessRunner::PosixProcessRunner(std::string driveFolder, int driveFd, int lockFd)
    : driveFolder_(std::move(driveFolder)),
      drive_(driveFd < 0 ? -1 : ::fcntl(driveFd, F_DUPFD_CLOEXEC, 0)),
      lock_(lockFd) {}

RunResult PosixProcessRunner::run(const std::string& hostPath, const std::string& commandTail) {
  std::optional<std::string> below = pathBelow(hostPath, driveFolder_);
  if (!below || !drive_.valid()) return {StartResult::CannotStart, 0, {}};
  TrustedProgram program = openTrustedProgram(drive_.get(), driveFolder_, *below, runningUser());
  if (program.refusal) return {StartResult::Refused, 0, program.refusal->text()};
  if (!program.fd.valid()) {
    return {StartResult::CannotStart, 0, {}, program.missing ? ENOENT : EACCES};
  }
  const UniqueFd& programFd = program.fd;
  bool ours = lock_ >= 0 && isPlacedInterpreter(drive_.get(), programFd.get());

  std::vector<std::string> entries;
  std::string prefix = std::string(kInheritedDriveVariable) + "=";
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) entries.emplace_back(*entry);
  }
  if (ours) entries.push_back(prefix + std::to_string(drive_.get()) + " " + std::to_string(lock_));
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = hostPath;
  std::string tail = commandTail;
  char* argv[] = {path.data(), tail.data(), nullptr};

  ChildPlan plan;
  plan.program = programFd.get();
  plan.argv = argv;
  plan.envp = envp.data();
  if (ours) {
    plan.inherit[0] = drive_.get();
    plan.inherit[1] = lock_;
  }
  // Only a program that keeps the lock may outlive the run.
  plan.endWithParent = !ours;

  // While the child runs, Ctrl+C is the child's alone.
  struct sigaction ignore = {}, oldInt = {}, oldQuit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  RunResult result = startAndWait(plan);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

std::vector<std::string> PosixEnvironment::entries() {
  std::vector<std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) result.emplace_back(*entry);
  return result;
}

}  // namespace vortim
