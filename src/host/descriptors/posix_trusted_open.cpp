/*
 * Walks a path name by name, opening each name relative to the folder before it and judging owner
 * and mode by fstat on what was opened. The names still to come wait in a deque, where a symlink's
 * target goes in front of the rest; the folders passed stay open on a stack, which ".." pops. A
 * failure carries an errno value and, where there is something to explain, a Refusal whose first
 * part is left empty for the caller to fill.
 */
#include "host/descriptors/posix_trusted_open.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vortim {

namespace {

// Counted over the whole walk, so that a loop of symlinks ends: the 41st fails with ELOOP.
constexpr int kMaxSymlinks = 40;

// Inside single quotes a shell takes all but the quote itself literally, so a quote closes the
// text, stands escaped, and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string joined(const std::string& folder, std::string_view name) {
  return folder + (folder.ends_with('/') ? "" : "/") + std::string(name);
}

// Puts the names of `path` before those still waiting: "a/./b" ahead of "x" gives a, b, x. A ".."
// is kept, because where it leads depends on the folders the walk has really passed.
void addParts(std::deque<std::string>& parts, std::string_view path) {
  std::vector<std::string> found;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (!part.empty() && part != ".") found.emplace_back(part);
  }
  parts.insert(parts.begin(), found.begin(), found.end());
}

int openRetrying(int at, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(at, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool othersMayWrite(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Where to turn instead, for the end of a refusal.
std::string elsewhere(const TrustRule& rule) {
  return rule.installedByRoot ? "install the program where only root can change it"
                              : "keep drive C in folders of your own (set VORTIM_DRIVE_C)";
}

// Advises chmod only where the operator owns the thing, since apart from root only the owner may
// change its mode.
std::string othersWriteFix(const std::string& path, const struct stat& info,
                           const TrustRule& rule) {
  if (info.st_uid == rule.operatorUser)
    return "make it private with: chmod go-w " + shellQuoted(path);
  return elsewhere(rule);
}

// Why a folder on the way may not be passed; none when it may.
std::optional<Refusal> distrustOfPassed(const std::string& path, const struct stat& info,
                                        const TrustRule& rule) {
  if (info.st_uid != rule.operatorUser && info.st_uid != 0) {
    return Refusal{"",
                   "the folder " + path + " belongs to " + userName(info.st_uid) +
                       ", who could put something else in its place",
                   elsewhere(rule)};
  }
  // In a sticky folder only an entry's owner, the folder's owner or root may rename or remove the
  // entry, so write permission for others does not let them replace it. Mode 1777 of root's
  // passes; the same mode on the operator's own folder does not.
  bool rootSticky = info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0;
  if (othersMayWrite(info) && !rootSticky) {
    return Refusal{"",
                   "the folder " + path +
                       " is writable by group or others, who could put something else in its "
                       "place",
                   othersWriteFix(path, info, rule)};
  }
  return std::nullopt;
}

// Why what the walk ended at may not be used; none when it may. `shown` is
// how the reason names it.
std::optional<Refusal> distrustOfEnd(const std::string& path, const std::string& shown,
                                     const struct stat& info, TrustedKind kind,
                                     const TrustRule& rule) {
  if (kind == TrustedKind::Place) return distrustOfPassed(path, info, rule);
  // Root's ownership is enough at the end only under installedByRoot, although root's folders may
  // be passed on the way under either setting.
  bool ownerOk = info.st_uid == rule.operatorUser || (rule.installedByRoot && info.st_uid == 0);
  if (!ownerOk) {
    std::string owner = userName(info.st_uid);
    if (rule.installedByRoot) {
      return Refusal{
          "", shown + " belongs to " + owner + ", not to root or to " + userName(rule.operatorUser),
          elsewhere(rule)};
    }
    return Refusal{"",
                   shown + " belongs to " + owner + ", not to " + userName(rule.operatorUser) +
                       " who runs the program",
                   "run the program as " + owner +
                       " to use it, or point VORTIM_DRIVE_C at a drive C of your own"};
  }
  if (othersMayWrite(info)) {
    return Refusal{"", shown + " is writable by group or others", othersWriteFix(path, info, rule)};
  }
  // The other names may lie in folders that this walk never saw, so a count of 2 is already
  // refused.
  if (kind == TrustedKind::DataFile && info.st_nlink > 1) {
    return Refusal{"",
                   shown + " has " + std::to_string(info.st_nlink) +
                       " names (hard links), and a change to it would reach them all",
                   "put a copy of its own in its place"};
  }
  return std::nullopt;
}

// The error of an end of the wrong kind; 0 when it is of `kind`.
int wrongKind(const struct stat& info, TrustedKind kind) {
  if (kind == TrustedKind::Folder || kind == TrustedKind::Place)
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  return S_ISREG(info.st_mode) ? 0 : EPERM;
}

// A folder on the walk's stack. Lookups go through `fd`; `path` only serves messages and the
// result.
struct Passed {
  UniqueFd fd;
  std::string path;
};

}  // namespace

std::string userName(std::uint32_t user) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r also returns 0 when there is no such user and then leaves `found` null. An entry
  // too large for the buffer is an error, and the number is shown instead.
  if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return "user " + std::to_string(user);
}

TrustedOpen openTrusted(int fromFd, const std::string& fromName, const std::string& path,
                        TrustedKind kind, int flags, const TrustRule& rule, mode_t mode) {
  TrustedOpen result;
  // Moves `result` out, so its value must be returned at once. A path or danglingVia set before
  // the call goes along with the failure.
  auto fail = [&](int error, std::optional<Refusal> why = std::nullopt) {
    result.fd.reset();
    result.error = error;
    result.refusal = std::move(why);
    return std::move(result);
  };
  auto reason = [](std::string text, std::string fix = {}) {
    return Refusal{"", std::move(text), std::move(fix)};
  };
  const bool beneath = fromFd >= 0;
  if (beneath && path.starts_with('/')) {
    return fail(EXDEV, reason(path + " leads out of " + fromName));
  }
  std::vector<Passed> folders;
  if (beneath) {
    // The stack closes what it holds, so it gets a duplicate and the caller's descriptor stays
    // open.
    folders.push_back({UniqueFd(::fcntl(fromFd, F_DUPFD_CLOEXEC, 0)), fromName});
    if (!folders.back().fd.valid()) return fail(errno);
  } else {
    // O_PATH needs no read permission on the folder, yet the descriptor serves for fstat and for
    // opening names in it.
    UniqueFd root(openRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
    struct stat info;
    if (!root.valid() || ::fstat(root.get(), &info) != 0) return fail(errno);
    if (std::optional<Refusal> why = distrustOfPassed("/", info, rule)) return fail(EACCES, why);
    folders.push_back({std::move(root), "/"});
  }
  std::deque<std::string> parts;
  addParts(parts, path);
  if (!beneath && !path.starts_with('/')) {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return fail(errno);
    // Goes in front of the relative path, so the folders above the current one are checked too:
    // "wtools" in /home/ann is walked as home, ann, wtools.
    addParts(parts, here);
  }

  int symlinks = 0;
  std::string via;  // the last symlink followed
  // The symlinks whose targets are being walked, each with the number of
  // parts that follow its target.
  std::vector<std::pair<std::string, std::size_t>> following;
  // O_NOCTTY keeps a terminal found at the end from becoming the controlling terminal of the
  // process.
  const int endFlags = flags | O_NOFOLLOW | O_NOCTTY;
  while (!parts.empty()) {
    std::string part = std::move(parts.front());
    parts.pop_front();
    while (!following.empty() && parts.size() < following.back().second) following.pop_back();
    const Passed& at = folders.back();
    std::string name = joined(at.path, part);
    // Goes back to the folder already held and checked instead of opening "..". At / it stays
    // where it is, as the system does; at the start of a walk from fromFd it would lead out and
    // fails.
    if (part == "..") {
      if (folders.size() > 1) {
        folders.pop_back();
      } else if (beneath) {
        return fail(EXDEV, reason((via.empty() ? name : via) + " leads out of " + fromName));
      }
      continue;
    }
    const bool last = parts.empty();
    // With O_PATH a symlink is opened as itself and can be examined, and a device or FIFO is not
    // really opened. Only the last part gets the caller's flags.
    const bool pathOnly = !last || (flags & O_PATH) != 0;
    int fd =
        openRetrying(at.fd.get(), part.c_str(), pathOnly ? O_PATH | O_NOFOLLOW : endFlags, mode);
    if (fd < 0 && !pathOnly && (errno == ELOOP || errno == ENOTDIR)) {
      // Perhaps a symlink, which the end's own flags will not open: look at
      // it as itself.
      int error = errno;
      fd = openRetrying(at.fd.get(), part.c_str(), O_PATH | O_NOFOLLOW);
      struct stat info;
      if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISLNK(info.st_mode))) {
        ::close(fd);
        fd = -1;
        // It was no symlink, so the first open's error is the one to report; fstat and close may
        // have changed errno.
        errno = error;
      }
    }
    if (fd < 0) {
      int error = errno;
      // Only a symlink whose target is still being walked counts here; one already passed is not
      // to blame for a missing name after it.
      if (error == ENOENT && !following.empty()) result.danglingVia = following.back().first;
      result.path = name;
      return fail(error);
    }
    UniqueFd opened(fd);
    struct stat info;
    if (::fstat(opened.get(), &info) != 0) return fail(errno);

    if (S_ISLNK(info.st_mode)) {
      if (++symlinks > kMaxSymlinks) return fail(ELOOP, reason(name + ": too many symlinks"));
      if (info.st_uid != rule.operatorUser && info.st_uid != 0) {
        return fail(EACCES, reason(name + " is a symlink that belongs to " + userName(info.st_uid) +
                                       ", who could point it anywhere",
                                   elsewhere(rule)));
      }
      char target[PATH_MAX];
      // The empty name reads the link held by the descriptor, so the target comes from the very
      // link whose owner was checked.
      ssize_t n = ::readlinkat(opened.get(), "", target, sizeof target);
      if (n < 0) return fail(errno);
      // readlinkat does not say when it cuts a target short, so a full buffer is taken as cut and
      // not followed.
      if (n == 0 || n == static_cast<ssize_t>(sizeof target)) return fail(ENOENT);
      std::string_view to(target, static_cast<std::size_t>(n));
      if (to.starts_with('/')) {
        if (beneath) {
          return fail(EXDEV, reason(name + " is a symlink that leads out of " + fromName + ", to " +
                                    std::string(to)));
        }
        // An absolute target starts again from the / already held. A relative one goes on from the
        // folder that holds the link, which is still on top of the stack.
        folders.resize(1);
      }
      // The count is taken before the target is added. For "link/x" with link leading to "a/b" it
      // is 1: taking a leaves 2 parts and b leaves 1, so the entry stays; taking x leaves 0, and
      // it is dropped.
      following.emplace_back(name, parts.size());
      addParts(parts, to);
      via = name;
      continue;
    }
    if (!last) {
      result.path = name;
      if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
      if (std::optional<Refusal> why = distrustOfPassed(name, info, rule)) {
        return fail(EACCES, why);
      }
      folders.push_back({std::move(opened), name});
      continue;
    }
    result.path = name;
    // The kind comes before the trust check, so an end of the wrong kind gives a bare error
    // without a refusal.
    if (int error = wrongKind(info, kind); error != 0) return fail(error);
    // Named as reached, and by the name it was asked for.
    std::string named =
        following.empty() ? name : name + " (where " + following.front().first + " leads)";
    if (std::optional<Refusal> why = distrustOfEnd(name, named, info, kind, rule)) {
      return fail(kind == TrustedKind::DataFile ? EPERM : EACCES, why);
    }
    result.fd = std::move(opened);
    return result;
  }

  // The walk ended at a folder it had passed (the start, or a ".."): the end
  // is that folder, opened again through its own descriptor.
  Passed& end = folders.back();
  // Paths such as "", "." and "/" come here, as does one that ends in "..".
  result.path = end.path;
  struct stat info;
  if (::fstat(end.fd.get(), &info) != 0) return fail(errno);
  if (int error = wrongKind(info, kind); error != 0) return fail(error);
  if (std::optional<Refusal> why = distrustOfEnd(end.path, end.path, info, kind, rule)) {
    return fail(EACCES, why);
  }
  if ((flags & O_PATH) != 0) {
    result.fd = std::move(end.fd);
    return result;
  }
  // A descriptor opened with O_PATH cannot list the folder, so "." is opened with the caller's
  // flags. O_CREAT is dropped because the folder already exists.
  UniqueFd reopened(openRetrying(end.fd.get(), ".", (flags & ~O_CREAT) | O_DIRECTORY));
  struct stat again;
  if (!reopened.valid() || ::fstat(reopened.get(), &again) != 0) return fail(errno);
  // Device and inode show that the folder opened now is the one just checked; if they differ,
  // EAGAIN is returned, which result.cpp sorts as Busy.
  if (again.st_dev != info.st_dev || again.st_ino != info.st_ino) return fail(EAGAIN);
  result.fd = std::move(reopened);
  return result;
}

std::uint32_t runningUser() { return ::geteuid(); }

std::optional<std::string> pathBelow(const std::string& hostPath, const std::string& folder) {
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) return std::nullopt;
  std::string_view rest = hostPath;
  if (root != "/") {
    if (!rest.starts_with(root)) return std::nullopt;
    rest.remove_prefix(root.size());
  }
  if (!rest.empty() && rest[0] != '/') return std::nullopt;
  // Below "/" a path must itself begin with a slash: "/" gives ".", "/a" gives "a", and an empty
  // path or "a" gives nullopt.
  if (root == "/" && rest.empty()) return std::nullopt;
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  return rest.empty() ? std::string(".") : std::string(rest);
}

}  // namespace vortim
