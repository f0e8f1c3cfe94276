// The built program run as a process of its own, without a terminal, as cron
// or a script would run it: what it said and how it ended.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace vortim {

struct Ended {
  int exitStatus = -1;   // -1 when ended by a signal
  int signal = 0;        // the signal that ended it
  std::string messages;  // standard output and standard error, as they came
};

// Runs VORTIM_PROGRAM_BINARY with `arguments` and only `env`, in `folder`,
// in a session of its own (so it has no terminal) with nothing on standard
// input; killed after 20 seconds. `inChild` runs in the child just before
// the program starts (to set a limit, say).
inline Ended runWithoutTerminal(std::vector<std::string> arguments, std::vector<std::string> env,
                                const std::string& folder,
                                const std::function<void()>& inChild = {}) {
  std::string program = VORTIM_PROGRAM_BINARY;
  std::vector<char*> argv{program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  Ended ended;
  int output[2];
  if (::pipe(output) != 0) return ended;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    ::close(output[0]);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    if (inChild) inChild();
    ::alarm(20);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(output[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(output[0], buffer, sizeof buffer)) > 0) {
    ended.messages.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ended.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

}  // namespace vortim
