/*
 * Opens paths beneath a folder that the caller holds as a descriptor, and tells by text alone
 * whether one path lies below another. openBeneath hands the whole path to the kernel in one
 * openat2 call; when the kernel answers ENOSYS, it turns to openBeneathByWalk, which opens one
 * part after another, each relative to the descriptor of the part before. The walk is the stricter
 * of the two, since it refuses symlinks that openat2 would follow inside the folder.
 */
#include "host/descriptors/posix_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vortim {

namespace {

// O_TMPFILE includes the O_DIRECTORY bit, so its whole pattern is compared; a test for any common
// bit would take a plain folder open for a creating one.
bool createsFile(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// A failed O_NOFOLLOW open of a symlink says ELOOP or ENOTDIR depending on
// the flags; both mean "a symlink stands here".
int refinedError(int at, const std::string& part, int error) {
  if (error != ENOTDIR && error != ELOOP) return error;
  struct stat info;
  if (::fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

int openRetrying(int at, const std::string& part, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(at, part.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int failWith(int error) {
  errno = error;
  return -1;
}

}  // namespace

int openBeneath(int folderFd, const std::string& relative, int flags, mode_t mode) {
  static std::atomic<bool> kernelLacksOpenat2{false};
  if (!kernelLacksOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 fails with EINVAL when a mode comes with flags that create nothing, where openat
    // would ignore it.
    how.mode = createsFile(flags) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
      fd = ::syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    // Remembered for the whole process. Relaxed order is enough because the flag guards no other
    // data: a thread that misses it only makes one more failing call.
    kernelLacksOpenat2.store(true, std::memory_order_relaxed);
  }
  return openBeneathByWalk(folderFd, relative, flags, mode);
}

int openBeneathByWalk(int folderFd, const std::string& relative, int flags, mode_t mode) {
  if (!relative.empty() && relative[0] == '/') return failWith(EXDEV);
  std::vector<std::string> parts;
  std::string_view rest = relative;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    // Repeated slashes and "." add nothing: "a//./b" gives the parts "a" and "b".
    if (part.empty() || part == ".") continue;
    if (part == "..") return failWith(EXDEV);
    parts.emplace_back(part);
  }
  if (parts.empty()) parts.emplace_back(".");

  UniqueFd folder;
  int at = folderFd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int fd = openRetrying(at, parts[i], O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return failWith(refinedError(at, parts[i], errno));
    // Closes the folder before this one, which is no longer needed once its child is open.
    // folderFd stays the caller's and is not closed here.
    folder = UniqueFd(fd);
    at = fd;
  }
  const std::string& last = parts.back();
  UniqueFd file(openRetrying(at, last, flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file.valid()) return failWith(refinedError(at, last, errno));
  // O_PATH with O_NOFOLLOW opens a symlink itself rather than failing.
  struct stat info;
  if ((flags & O_PATH) != 0 && ::fstat(file.get(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return failWith(ELOOP);
  }
  return file.release();
}

std::optional<std::string> pathBelow(const std::string& hostPath, const std::string& folder) {
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) return std::nullopt;
  std::string_view rest = hostPath;
  if (root != "/") {
    if (!rest.starts_with(root)) return std::nullopt;
    rest.remove_prefix(root.size());
  }
  // What follows the root must start at a slash: for "/home/ann", the path "/home/anna/x" leaves
  // "a/x" and is refused, while "/home/ann//x" ends as "x".
  if (!rest.empty() && rest[0] != '/') return std::nullopt;
  if (root == "/" && rest.empty()) return std::nullopt;
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  return rest.empty() ? std::string(".") : std::string(rest);
}

}  // namespace vortim
