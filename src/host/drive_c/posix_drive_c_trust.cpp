#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "host/descriptors/posix_beneath.h"
#include "host/drive_c/drive_c_trust.h"
#include "host/paths/drive_c.h"

namespace vortim {

namespace {

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string refusal(const std::string& why) { return "refusing to use drive C: " + why; }

// Why `path` may not be trusted, with the fix; empty when it may.
std::string untrusted(const std::string& path, const struct stat& info, std::uint32_t owner) {
  if (info.st_uid != owner) {
    return path + " belongs to user " + std::to_string(info.st_uid) + ", not to user " +
           std::to_string(owner) + " who runs the program; if it is to be trusted, " +
           "take it over with: chown " + std::to_string(owner) + " " + shellQuoted(path);
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return path + " is writable by group or others; make it private with: chmod go-w " +
           shellQuoted(path);
  }
  return {};
}

std::string judge(const std::string& path, const struct stat& info, std::uint32_t owner) {
  std::string why = untrusted(path, info, owner);
  return why.empty() ? why : refusal(why);
}

std::string cannotExamine(const std::string& path, int error) {
  return refusal("cannot examine " + path + ": " + std::strerror(error));
}

// Where the descriptor's folder stands now, for a message.
std::string whereIs(int fd) {
  char target[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return "a folder above drive C";
  return std::string(target, static_cast<std::size_t>(n));
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder + (folder.ends_with('/') ? "" : "/") + name;
}

}  // namespace

namespace {

// Why the folder open as `fd`, with `info`, may not stand above drive C.
std::string untrustedAbove(int fd, const struct stat& info, std::uint32_t owner) {
  bool ownerOk = info.st_uid == owner || info.st_uid == 0;
  bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  bool rootSticky = info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0;
  if (!ownerOk) {
    std::string path = whereIs(fd);
    return refusal("the folder " + path + " above drive C belongs to user " +
                   std::to_string(info.st_uid) + ", who could put another drive C in its " +
                   "place; keep drive C in folders of your own (set VORTIM_DRIVE_C) or have " +
                   "it taken over with: chown " + std::to_string(owner) + " " + shellQuoted(path));
  }
  if (othersWrite && !rootSticky) {
    std::string path = whereIs(fd);
    return refusal("the folder " + path + " above drive C is writable by group or " +
                   "others, who could put another drive C in its place; make it private " +
                   "with: chmod go-w " + shellQuoted(path) +
                   " (or keep drive C elsewhere: set VORTIM_DRIVE_C)");
  }
  return {};
}

}  // namespace

std::string distrustOfFolderAndAbove(int folderFd, std::uint32_t owner) {
  struct stat info;
  if (::fstat(folderFd, &info) != 0) return cannotExamine(whereIs(folderFd), errno);
  if (std::string why = untrustedAbove(folderFd, info, owner); !why.empty()) return why;
  return distrustOfFoldersAbove(folderFd, owner);
}

std::string distrustOfFoldersAbove(int folderFd, std::uint32_t owner) {
  struct stat below;
  if (::fstat(folderFd, &below) != 0) return cannotExamine(whereIs(folderFd), errno);
  // ".." of the open folder is where it really stands, whatever name led to it.
  UniqueFd current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return cannotExamine(whereIs(folderFd), errno);
  for (int depth = 0; depth < 4096; ++depth) {
    UniqueFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return cannotExamine(whereIs(current.get()), errno);
    struct stat info;
    if (::fstat(parent.get(), &info) != 0) return cannotExamine(whereIs(parent.get()), errno);
    // The root is its own parent.
    if (info.st_dev == below.st_dev && info.st_ino == below.st_ino) return {};
    if (std::string why = untrustedAbove(parent.get(), info, owner); !why.empty()) return why;
    below = info;
    current = std::move(parent);
  }
  return cannotExamine(whereIs(folderFd), ELOOP);
}

std::string distrustOfDriveC(int driveFd, const std::string& driveFolder, std::uint32_t owner) {
  struct stat info;
  if (::fstat(driveFd, &info) != 0) return cannotExamine(driveFolder, errno);
  if (!S_ISDIR(info.st_mode)) {
    return refusal(driveFolder + " is not a folder; move it away or set VORTIM_DRIVE_C to " +
                   "a folder of yours");
  }
  if (std::string why = judge(driveFolder, info, owner); !why.empty()) return why;
  if (std::string why = distrustOfFoldersAbove(driveFd, owner); !why.empty()) return why;

  for (const char* name : {kDataFolder, "COMMAND.COM"}) {
    std::string path = joined(driveFolder, name);
    UniqueFd item(openBeneath(driveFd, name, O_PATH));
    if (!item.valid()) {
      if (errno == ENOENT) continue;
      if (errno == EXDEV || errno == ELOOP) {
        return refusal(path + " is a symlink that leads out of drive C; put the real " + name +
                       " in its place");
      }
      return cannotExamine(path, errno);
    }
    if (::fstat(item.get(), &info) != 0) return cannotExamine(path, errno);
    if (std::string why = judge(path, info, owner); !why.empty()) return why;
  }
  return {};
}

std::string distrustOfDriveC(const std::string& driveFolder, std::uint32_t owner) {
  UniqueFd drive(::open(driveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!drive.valid()) {
    int error = errno;
    struct stat info;
    if (error == ENOTDIR && ::stat(driveFolder.c_str(), &info) == 0) {
      return refusal(driveFolder + " is not a folder; move it away or set VORTIM_DRIVE_C to " +
                     "a folder of yours");
    }
    if (error == ENOENT || error == ENOTDIR) return {};
    return cannotExamine(driveFolder, error);
  }
  return distrustOfDriveC(drive.get(), driveFolder, owner);
}

TrustedProgram openTrustedProgram(int driveFd, const std::string& driveFolder,
                                  const std::string& relative, std::uint32_t owner) {
  TrustedProgram program;
  auto refuse = [&](const std::string& why) {
    program.refusal = "refusing to run the command interpreter: " + why;
    return std::move(program);
  };
  std::deque<std::string> parts;
  auto addParts = [&](std::string_view path, bool front) {
    std::vector<std::string> found;
    while (!path.empty()) {
      std::size_t slash = path.find('/');
      std::string_view part = path.substr(0, slash);
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
      if (!part.empty() && part != ".") found.emplace_back(part);
    }
    if (front) {
      parts.insert(parts.begin(), found.begin(), found.end());
    } else {
      parts.insert(parts.end(), found.begin(), found.end());
    }
  };
  addParts(relative, false);
  // Drive C itself, or (below) a folder or a device: nothing that can be
  // started, which is no question of trust.
  if (parts.empty()) {
    program.missing = true;
    return program;
  }

  // The folders walked so far, drive C first; each one checked.
  struct Folder {
    UniqueFd fd;
    std::string path;
  };
  std::vector<Folder> folders;
  folders.push_back({UniqueFd(::fcntl(driveFd, F_DUPFD_CLOEXEC, 0)), driveFolder});
  if (!folders.back().fd.valid()) return refuse(driveFolder + ": " + std::strerror(errno));
  struct stat info;
  if (::fstat(driveFd, &info) != 0) return refuse(driveFolder + ": " + std::strerror(errno));
  if (std::string why = untrusted(driveFolder, info, owner); !why.empty()) return refuse(why);

  int symlinks = 0;
  std::string via;  // the last symlink followed, which a ".." comes from
  while (!parts.empty()) {
    std::string part = parts.front();
    parts.pop_front();
    const Folder& at = folders.back();
    std::string path = joined(at.path, part);
    if (part == "..") {
      if (folders.size() == 1) {
        return refuse((via.empty() ? path : via) + " leads out of drive C; name a program " +
                      "inside drive C");
      }
      folders.pop_back();
      continue;
    }
    if (::fstatat(at.fd.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        program.missing = true;
        return program;
      }
      return refuse(path + ": " + std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode)) {
      if (++symlinks > 40) return refuse(path + ": too many symlinks");
      char target[PATH_MAX];
      ssize_t n = ::readlinkat(at.fd.get(), part.c_str(), target, sizeof target - 1);
      if (n < 0) return refuse(path + ": " + std::strerror(errno));
      std::string_view to(target, static_cast<std::size_t>(n));
      if (to.starts_with('/')) {
        return refuse(path + " is a symlink that leads out of drive C, to " + std::string(to) +
                      "; name a program inside drive C");
      }
      addParts(to, true);
      via = path;
      continue;
    }
    bool last = parts.empty();
    if (!last && !S_ISDIR(info.st_mode)) {
      program.missing = true;
      return program;
    }
    int flags = O_NOFOLLOW | O_CLOEXEC | (last ? O_PATH : O_PATH | O_DIRECTORY);
    UniqueFd fd(::openat(at.fd.get(), part.c_str(), flags));
    if (!fd.valid()) return refuse(path + ": " + std::strerror(errno));
    // Checked again on what was opened: the name may have changed meanwhile.
    if (::fstat(fd.get(), &info) != 0) return refuse(path + ": " + std::strerror(errno));
    if (std::string why = untrusted(path, info, owner); !why.empty()) return refuse(why);
    if (!last) {
      if (!S_ISDIR(info.st_mode)) return refuse(path + ": not a folder");
      folders.push_back({std::move(fd), path});
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      program.missing = true;
      return program;
    }
    program.fd = std::move(fd);
  }
  if (!program.fd.valid()) return refuse(folders.back().path + ": not a program");
  return program;
}

std::uint32_t runningUser() { return ::geteuid(); }

}  // namespace vortim
