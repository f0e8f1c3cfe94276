/*
 * Decides whether the folder used as drive C and two items in it, wtools and COMMAND.COM, may be
 * used by a given user. The answer is a text: empty means no objection, anything else is a
 * complete refusal message. The folder is opened once, and both it and the items are judged
 * through descriptors with fstat, so owner and mode come from the very objects that were opened.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/drive_c_trust.h"
#include "host/posix_beneath.h"

namespace vortim {

namespace {

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s', which a
  // shell reads as one word.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string refusal(const std::string& why) { return "refusing to use drive C: " + why; }

std::string judge(const std::string& path, const struct stat& info, std::uint32_t owner) {
  if (info.st_uid != owner) {
    return refusal(path + " belongs to user " + std::to_string(info.st_uid) + ", not to user " +
                   std::to_string(owner) + " who runs the program; if it is to be trusted, " +
                   "take it over with: chown " + std::to_string(owner) + " " + shellQuoted(path));
  }
  // Mode 0775 & 0022 leaves 0020 and is refused; 0755 leaves 0 and passes.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return refusal(path + " is writable by group or others; make it private with: chmod go-w " +
                   shellQuoted(path));
  }
  return {};
}

std::string cannotExamine(const std::string& path, int error) {
  return refusal("cannot examine " + path + ": " + std::strerror(error));
}

}  // namespace

std::string distrustOfDriveC(const std::string& driveFolder, std::uint32_t owner) {
  UniqueFd drive(::open(driveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!drive.valid()) {
    // Saved first because the stat below may overwrite errno.
    int error = errno;
    struct stat info;
    if (error == ENOTDIR && ::stat(driveFolder.c_str(), &info) == 0) {
      return refusal(driveFolder + " is not a folder; move it away or set VORTIM_DRIVE_C to " +
                     "a folder of yours");
    }
    // A folder that does not exist gives no objection; ENOTDIR gets here when stat fails too, as
    // when a parent in the path is a plain file.
    if (error == ENOENT || error == ENOTDIR) return {};
    return cannotExamine(driveFolder, error);
  }
  struct stat info;
  if (::fstat(drive.get(), &info) != 0) return cannotExamine(driveFolder, errno);
  if (std::string why = judge(driveFolder, info, owner); !why.empty()) return why;

  for (const char* name : {"wtools", "COMMAND.COM"}) {
    std::string path = driveFolder + (driveFolder.ends_with('/') ? "" : "/") + name;
    UniqueFd item(openBeneath(drive.get(), name, O_PATH));
    if (!item.valid()) {
      // A missing item is no objection either.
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

std::uint32_t runningUser() { return ::geteuid(); }

}  // namespace vortim
