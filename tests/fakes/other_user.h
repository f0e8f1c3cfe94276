// A second account on the same machine, for the tests of what it could do
// to an operator's drive C: actions run in a child process that has dropped
// to that user. Only root can drop to another user; elsewhere the tests
// that need one are skipped.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vortim {

// nobody: on every Debian system, and owner of nothing a test relies on.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

inline bool canActAsOtherUser() { return ::geteuid() == 0; }

// A second, ordinary account: no entry in the password file is needed to
// own files and run as it.
inline constexpr uid_t kSecondUser = 4243;

// Runs `action` as `user` (its group the same number) in a child process;
// true when it returned true.
inline bool asUser(uid_t user, const std::function<bool()>& action) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
        ::setresuid(user, user, user) != 0) {
      ::_exit(2);
    }
    ::_exit(action() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `action` as kOtherUser in a child process; true when it returned true.
inline bool asOtherUser(const std::function<bool()>& action) { return asUser(kOtherUser, action); }

}  // namespace vortim

#define SKIP_WITHOUT_OTHER_USER()                                                        \
  do {                                                                                   \
    if (!::vortim::canActAsOtherUser()) {                                                \
      GTEST_SKIP() << "needs root to act as a second user (uid " << ::vortim::kOtherUser \
                   << "); run the tests as root to cover this";                          \
    }                                                                                    \
  } while (false)
