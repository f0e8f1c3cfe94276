#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/descriptors/unique_fd.h"
#include "host/drive_c/drive_c_held.h"
#include "host/drive_c/drive_c_trust.h"

namespace vortim {

OpenedDriveC openDriveC(const std::string& driveFolder, std::uint32_t owner) {
  OpenedDriveC opened;
  int fd = ::open(driveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    struct stat info;
    if (error == ENOENT && ::lstat(driveFolder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      opened.refusal = "refusing to use drive C: " + driveFolder +
                       " is a symlink to a folder that does not exist, which someone else " +
                       "could make; make that folder yourself (mode 0700) or remove the symlink";
    } else if (error == ENOTDIR && ::stat(driveFolder.c_str(), &info) == 0) {
      opened.refusal = "refusing to use drive C: " + driveFolder +
                       " is not a folder; move it away or set VORTIM_DRIVE_C to a folder of " +
                       "yours";
    } else if (error != ENOENT && error != ENOTDIR) {
      opened.refusal =
          "refusing to use drive C: cannot examine " + driveFolder + ": " + std::strerror(error);
    }
    return opened;
  }
  HeldDriveC drive(driveFolder, fd);
  opened.refusal = distrustOfDriveC(fd, driveFolder, owner);
  if (opened.refusal.empty()) opened.drive = std::move(drive);
  return opened;
}

std::string distrustOfPlaceForDriveC(const std::string& driveFolder, std::uint32_t owner) {
  struct stat info;
  if (::lstat(driveFolder.c_str(), &info) == 0 || errno != ENOENT) return {};
  std::string folder = driveFolder;
  while (true) {
    std::size_t slash = folder.find_last_of('/');
    std::string parent = slash == std::string::npos ? std::string(".")
                         : slash == 0               ? std::string("/")
                                                    : folder.substr(0, slash);
    folder = std::move(parent);
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      UniqueFd above(fd);
      return distrustOfFolderAndAbove(above.get(), owner);
    }
    // Made by the preparation, mode 0700.
    if (errno != ENOENT || folder == "/" || folder == ".") return {};
  }
}

}  // namespace vortim
