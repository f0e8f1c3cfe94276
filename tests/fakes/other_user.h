// A second account on the same machine, for the tests of what it could do
// to an operator's drive C: actions run in a child process that has dropped
// to that user. Only root can drop to another user; elsewhere the tests
// that need one are skipped.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "fakes/scratch_folder.h"
#include "host/descriptors/unique_fd.h"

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

// A scratch folder that other users may pass through, as the folder above
// a home is: the ground of an attack.
class SharedScratch : public ScratchFolder {
 public:
  SharedScratch() { ::chmod(path().c_str(), 0755); }
};

// What an attacker puts where a program is run: a script that leaves a
// file at `path` when it runs.
inline std::string touching(const std::string& path) { return "#!/bin/sh\ntouch '" + path + "'\n"; }

// Writes a file as whoever runs this, with exactly `mode`.
inline bool put(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written =
      ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fchmod(fd, mode) == 0;
  return ::close(fd) == 0 && written;
}

// A folder opened as a run holds its drive C.
inline UniqueFd openFolder(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Makes a folder as whoever runs this, with exactly `mode`.
inline bool folder(const std::string& path, mode_t mode) {
  return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace vortim

#define SKIP_WITHOUT_OTHER_USER()                                                        \
  do {                                                                                   \
    if (!::vortim::canActAsOtherUser()) {                                                \
      GTEST_SKIP() << "needs root to act as a second user (uid " << ::vortim::kOtherUser \
                   << "); run the tests as root to cover this";                          \
    }                                                                                    \
  } while (false)
