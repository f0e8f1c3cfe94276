/*
 * Runs a child program to its end and lists the process environment. run() ignores SIGINT and
 * SIGQUIT in the parent, spawns the child with default dispositions, waits for it and puts the old
 * dispositions back before it returns, whether or not the child started.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "host/processes.h"

extern char** environ;

namespace vortim {

RunResult PosixProcessRunner::run(const std::string& hostPath, const std::string& commandTail) {
  // Ctrl+C while the child runs belongs to the child, as with system().
  struct sigaction ignore = {}, oldInt = {}, oldQuit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // SIGPIPE too: the program ignores it for itself, not for its children.
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across an exec, so without this set the child would not react to
  // Ctrl+C.
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::string path = hostPath;
  std::string tail = commandTail;
  char* argv[] = {path.data(), tail.data(), nullptr};
  pid_t child = 0;
  // Returns the error number instead of setting errno; argv needs writable strings, hence the
  // copies above.
  int error = posix_spawn(&child, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);

  RunResult result;
  if (error == 0) {
    int status = 0;
    pid_t waited;
    // A signal handled in the parent may interrupt the wait; trying again keeps the child from
    // being left unreaped.
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child that calls exit(3) gives 3; one killed by signal 9 gives 128 + 9 = 137.
    if (waited == child && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (waited == child && WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  } else {
    result.start = error == ENOMEM ? StartResult::OutOfMemory : StartResult::CannotStart;
    result.error = error;
  }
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
