/*
 * Deletes temporaries that an interrupted replacement left in drive C. Each folder is opened
 * relative to the drive's descriptor and its entries are matched against that folder's own list of
 * targets. Whatever cannot be opened or removed is skipped silently, so callers learn nothing of
 * failures.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "host/drive_c_leftovers.h"
#include "host/drive_c_setup.h"
#include "host/files.h"
#include "host/posix_beneath.h"

namespace vortim {

namespace {

// The files that are replaced whole through a temporary, by folder.
constexpr std::string_view kReplacedData[] = {"db.fil", "ndb.fil", "dbbkup.fil"};
constexpr std::string_view kReplacedAtRoot[] = {"COMMAND.COM", kInterpreterMarkerName};

template <std::size_t N>
bool isLeftover(std::string_view name, const std::string_view (&targets)[N]) {
  for (std::string_view target : targets) {
    if (temporaryNameMatches(name, target)) return true;
  }
  return false;
}

template <std::size_t N>
void removeIn(int driveFd, const char* folderName, const std::string_view (&targets)[N]) {
  int fd = openBeneath(driveFd, folderName, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  // On success the stream owns fd, and closedir closes it; only a failed fdopendir leaves it to be
  // closed by hand.
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return;
  }
  // Names are gathered before anything is unlinked, so the folder does not change while readdir
  // walks it.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(folder)) {
    if (isLeftover(entry->d_name, targets)) names.emplace_back(entry->d_name);
  }
  for (const std::string& name : names) {
    struct stat info;
    // Another user's file is never ours to remove.
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid()) {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
  ::closedir(folder);
}

}  // namespace

void removeLeftoverTemporaries(int driveFd) {
  if (driveFd < 0) return;
  removeIn(driveFd, "wtools", kReplacedData);
  removeIn(driveFd, ".", kReplacedAtRoot);
}

void removeLeftoverTemporaries(const std::string& driveFolder) {
  // O_PATH is enough here: the descriptor only serves as the starting point for opening the
  // folders beneath it.
  UniqueFd drive(::open(driveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (drive.valid()) removeLeftoverTemporaries(drive.get());
}

}  // namespace vortim
