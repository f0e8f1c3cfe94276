#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "host/drive_c_leftovers.h"
#include "host/files.h"
#include "host/posix_beneath.h"

namespace vortim {

namespace {

// The data files in wtools that are replaced whole through a temporary.
constexpr std::string_view kReplacedFiles[] = {"db.fil", "ndb.fil", "dbbkup.fil"};

bool isLeftover(std::string_view name) {
  for (std::string_view target : kReplacedFiles) {
    if (temporaryNameMatches(name, target)) return true;
  }
  return false;
}

}  // namespace

void removeLeftoverTemporaries(const std::string& driveFolder) {
  UniqueFd drive(::open(driveFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!drive.valid()) return;
  int fd = openBeneath(drive.get(), "wtools", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(folder)) {
    if (isLeftover(entry->d_name)) names.emplace_back(entry->d_name);
  }
  for (const std::string& name : names) {
    struct stat info;
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
  ::closedir(folder);
}

}  // namespace vortim
