// The one rule for what the program trusts: drive C and every folder on the
// way to it, what drive C holds, and the command interpreter that it copies
// in and runs. It writes social security numbers there and runs what it
// finds, so a name is walked one part at a time through open descriptors,
// each part checked on what was opened, never looked up a second time:
// - every folder passed belongs to the operator or to root and is not
//   writable by group or others (an ACL's mask counts as the group's), unless
//   it is a sticky folder of root's, like /tmp;
// - a symlink is followed only when it belongs to the operator or to root,
//   and where it leads is walked by the same rule;
// - what is opened at the end belongs to the operator (or to root, for what
//   root installed) and is not writable by group or others; a data file also
//   has one name only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/descriptors/result.h"
#include "host/descriptors/unique_fd.h"

namespace vortim {

// What the walk must end at.
enum class TrustedKind {
  Folder,    // a folder of the operator's: drive C, wtools
  Place,     // a folder to open something in, held to the rule for folders passed
  Program,   // a regular file to run or to copy in as the interpreter
  DataFile,  // a regular file with one name: the data files, the lock file
};

struct TrustRule {
  std::uint32_t operatorUser = 0;
  // What root installed (the interpreter the program copies in): the end
  // may belong to root, and the advice in a refusal speaks of installing.
  bool installedByRoot = false;
};

struct TrustedOpen {
  UniqueFd fd;    // what was opened, checked; invalid on a failure
  int error = 0;  // on a failure: the system's number (ENOENT: nothing there)
  // It fails the rule: why, with the fix (what is refused left to the caller).
  std::optional<Refusal> refusal;
  std::string path;  // the name walked, as messages give it
  // On ENOENT: the last symlink followed on the way, which leads nowhere.
  std::string danglingVia;

  bool ok() const { return fd.valid(); }
};

// Opens `path` by the rule for `rule`'s operator, the end opened with `flags`
// (O_CLOEXEC, O_NOFOLLOW and O_NOCTTY added; O_CREAT makes it with `mode` in
// the checked folder) and checked as `kind`. With `fromFd` -1 the walk starts
// at / (a relative `path` is taken from the current folder); otherwise it
// starts at the folder held as `fromFd` (named `fromName` in messages, and
// checked by its holder), and a ".." or an absolute symlink that would lead
// out of it is refused (EXDEV). An end of the wrong kind fails without a
// refusal: ENOTDIR for a Folder or a Place; otherwise EISDIR for a folder
// and EPERM for anything else that is no regular file.
TrustedOpen openTrusted(int fromFd, const std::string& fromName, const std::string& path,
                        TrustedKind kind, int flags, const TrustRule& rule, mode_t mode = 0);

// The user the program runs as (its effective user id).
std::uint32_t runningUser();

// The login name of `user`, or "user N" where it has none.
std::string userName(std::uint32_t user);

// The part of `hostPath` below `folder` ("." for the folder itself), or
// nullopt when it does not lie below it. Compares the texts only.
std::optional<std::string> pathBelow(const std::string& hostPath, const std::string& folder);

}  // namespace vortim
