#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "host/descriptors/unique_fd.h"
#include "host/drive_c/drive_c_leftovers.h"
#include "host/drive_c/drive_c_setup.h"
#include "host/drive_c/drive_c_trust.h"
#include "host/files/files.h"
#include "host/paths/drive_c.h"

namespace vortim {

namespace {

// Removes the temporaries of `fileName` from the folder `folder` beneath the
// drive open as `drive`.
void removeTemporariesOf(int drive, const std::string& folder, std::string_view fileName) {
  TrustedOpen trusted = openTrusted(drive, ".", folder, TrustedKind::Folder, O_RDONLY | O_DIRECTORY,
                                    TrustRule{runningUser(), false});
  if (!trusted.ok()) return;
  UniqueFd opened = std::move(trusted.fd);
  DIR* listing = ::fdopendir(opened.get());
  if (listing == nullptr) return;
  int fd = opened.release();  // the listing's now: closedir closes it
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    if (temporaryNameMatches(entry->d_name, fileName)) names.emplace_back(entry->d_name);
  }
  for (const std::string& name : names) {
    // Another user's file is never ours to remove.
    struct stat info;
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid()) {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
  ::closedir(listing);
}

}  // namespace

void removeLeftoverTemporaries(int driveFd, std::span<const std::string_view> replacedFiles) {
  if (driveFd < 0) return;
  // What a refresh of the interpreter replaces, at the root.
  removeTemporariesOf(driveFd, ".", "COMMAND.COM");
  removeTemporariesOf(driveFd, ".", kInterpreterMarkerName);
  for (std::string_view file : replacedFiles) {
    // Mapped on a root of "/", the path as it stands beneath drive C.
    MappedPath mapped = mapDrivePath(file, "/");
    std::size_t slash = mapped.hostPath.rfind('/');
    if (mapped.unknownDrive || slash == std::string::npos || slash + 1 == mapped.hostPath.size()) {
      continue;
    }
    std::string folder = slash == 0 ? "." : mapped.hostPath.substr(1, slash - 1);
    removeTemporariesOf(driveFd, folder, std::string_view(mapped.hostPath).substr(slash + 1));
  }
}

void removeLeftoverTemporaries(const std::string& driveFolder,
                               std::span<const std::string_view> replacedFiles) {
  TrustedOpen drive = openTrusted(-1, "", driveFolder, TrustedKind::Folder, O_PATH,
                                  TrustRule{runningUser(), false});
  if (drive.ok()) removeLeftoverTemporaries(drive.fd.get(), replacedFiles);
}

}  // namespace vortim
