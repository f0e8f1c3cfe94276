#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/drive_c/drive_c_preparation.h"
#include "host/drive_c/drive_c_setup.h"
#include "host/drive_c/drive_c_trust.h"
#include "host/files/files.h"
#include "host/files/unique_name.h"
#include "host/paths/drive_c.h"

namespace vortim {

namespace {

constexpr const char* kInterpreter = "COMMAND.COM";
constexpr const char* kInterpreterProgram = "vortim-command";

HostError because(const std::string& what, int error) { return hostError(error, what); }

int openRetrying(int at, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// "/a/b" gives "/a" and "b", "b" gives "." and "b", "/b" gives "/" and "b".
std::pair<std::string, std::string> splitLast(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

int copyAll(int from, int to) {
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(from, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    at += n;
    for (ssize_t done = 0; done < n;) {
      ssize_t m = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (m < 0 && errno == EINTR) continue;
      if (m < 0) return errno;
      if (m == 0) return ENOSPC;
      done += m;
    }
  }
}

// What tells one interpreter's bytes from another's: their number and a
// 64-bit FNV-1a hash of them. Only the user can write where it is compared,
// so it need not withstand a forger. Empty when the file cannot be read.
std::string fingerprintOf(int fd) {
  UniqueFd reopened;
  char probe;
  if (::pread(fd, &probe, 0, 0) < 0 && errno == EBADF) {
    // Opened only as a path: read it through the same open file.
    reopened = UniqueFd(
        ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!reopened.valid()) return {};
    fd = reopened.get();
  }
  std::uint64_t hash = 14695981039346656037ull;
  std::uint64_t size = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    }
    size += static_cast<std::uint64_t>(n);
  }
  char text[48];
  std::snprintf(text, sizeof text, "%llu %016llx", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(hash));
  return text;
}

constexpr std::string_view kMarkerHeading = "vortim-command placed here by vortim";

TrustRule operatorsRule() { return TrustRule{runningUser(), false}; }

HostError refusedBecause(const std::string& why) {
  return hostError(HostErrorKind::Denied, "refusing to use drive C: " + why);
}

// What a failed walk to something the program needs says.
HostError failedWalk(const TrustedOpen& opened, const std::string& doing) {
  if (opened.refusal)
    return hostError(HostErrorKind::Denied, doing + ": " + opened.refusal->text());
  return because(doing, opened.error);
}

int renameRetrying(int fromFd, const char* from, int toFd, const char* to, unsigned flags = 0) {
  int result;
  do {
    result = flags == 0 ? ::renameat(fromFd, from, toFd, to)
                        : ::renameat2(fromFd, from, toFd, to, flags);
  } while (result != 0 && errno == EINTR);
  return result;
}

int syncRetrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

// The fingerprints that the marker at the root of `driveFd` names: none
// when it is missing or is no private file of the user's. nullopt when it
// cannot be read, which is no answer.
std::optional<std::vector<std::string>> markedFingerprints(int driveFd) {
  TrustedOpen marker = openTrusted(driveFd, ".", std::string(kInterpreterMarkerName),
                                   TrustedKind::DataFile, O_RDONLY | O_NONBLOCK, operatorsRule());
  if (!marker.ok()) {
    if (marker.error == EIO || marker.error == ENOMEM || marker.error == EMFILE ||
        marker.error == ENFILE) {
      return std::nullopt;
    }
    return std::vector<std::string>{};
  }
  char text[4096];
  ssize_t n;
  do {
    n = ::pread(marker.fd.get(), text, sizeof text, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  std::vector<std::string> lines;
  std::string_view rest(text, static_cast<std::size_t>(n));
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short counts for nothing
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  if (lines.empty() || lines[0] != kMarkerHeading) return std::vector<std::string>{};
  lines.erase(lines.begin());
  return lines;
}

// Puts a file named `name` in the folder open as `folderFd` holding `bytes`
// (or, when `from` is valid, a copy of it) with `mode`, through a temporary
// that is synced and renamed over it. Returns 0 or the errno; on a failure
// the old file stands and the temporary is gone.
int replaceInFolder(int folderFd, const std::string& name, mode_t mode, std::string_view bytes,
                    int from = -1) {
  std::string temporary;
  TrustedOpen file;
  for (int attempt = 0; !file.ok() && attempt < 100; ++attempt) {
    temporary = "." + name + "." + uniqueNamePart();
    file = openTrusted(folderFd, ".", temporary, TrustedKind::DataFile, O_WRONLY | O_CREAT | O_EXCL,
                       operatorsRule(), 0600);
    if (!file.ok() && file.error != EEXIST) return file.error;
  }
  if (!file.ok()) return EEXIST;
  int fd = file.fd.get();
  int error = 0;
  if (from >= 0) {
    error = copyAll(from, fd);
  } else {
    for (std::size_t done = 0; error == 0 && done < bytes.size();) {
      ssize_t m = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (m < 0 && errno == EINTR) continue;
      if (m < 0) error = errno;
      if (m == 0) error = ENOSPC;
      if (m > 0) done += static_cast<std::size_t>(m);
    }
  }
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && syncRetrying(fd) != 0) error = errno;
  if (error == 0 && renameRetrying(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) ::unlinkat(folderFd, temporary.c_str(), 0);
  return error;
}

std::string markerText(const std::vector<std::string>& fingerprints) {
  std::string text(kMarkerHeading);
  text += '\n';
  for (const std::string& fingerprint : fingerprints) text += fingerprint + '\n';
  return text;
}

// The names a preparation makes inside its staging folder: nothing else
// may be removed with a leftover one.
bool madeByPreparation(std::string_view name, bool inWtools, std::string_view database) {
  if (inWtools) return name == database || temporaryNameMatches(name, database);
  return name == kDataFolder || name == kInterpreter || name == kInterpreterMarkerName ||
         temporaryNameMatches(name, kInterpreterMarkerName) ||
         temporaryNameMatches(name, kInterpreter);
}

// The names in the folder open as `folderFd` (any descriptor of it), or
// nullopt when it cannot be listed.
std::optional<std::vector<std::string>> namesIn(int folderFd) {
  int fd = openRetrying(folderFd, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::nullopt;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

// Removes the staging folder `name` that a killed preparation left in the
// folder held as `parentFd`: only one of the running user's, that no
// preparation holds now, and that holds nothing but what a preparation
// makes. Anything else stays as it is.
void removeLeftoverStaging(int parentFd, const std::string& name, std::string_view database) {
  UniqueFd staging(openRetrying(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  struct stat info;
  if (!staging.valid() || ::fstat(staging.get(), &info) != 0 || info.st_uid != ::geteuid()) {
    return;
  }
  // A preparation holds its staging folder locked while it builds.
  if (::flock(staging.get(), LOCK_EX | LOCK_NB) != 0) return;
  std::optional<std::vector<std::string>> names = namesIn(staging.get());
  if (!names) return;
  UniqueFd wtools;
  std::vector<std::string> inWtools;
  for (const std::string& entry : *names) {
    if (!madeByPreparation(entry, false, database)) return;
    struct stat item;
    if (::fstatat(staging.get(), entry.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0 ||
        item.st_uid != ::geteuid()) {
      return;
    }
    if (entry == kDataFolder) {
      if (!S_ISDIR(item.st_mode)) return;
      wtools =
          UniqueFd(openRetrying(staging.get(), kDataFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
      std::optional<std::vector<std::string>> inside =
          wtools.valid() ? namesIn(wtools.get()) : std::nullopt;
      if (!inside) return;
      for (const std::string& file : *inside) {
        if (!madeByPreparation(file, true, database)) return;
      }
      inWtools = *inside;
    } else if (!S_ISREG(item.st_mode)) {
      return;
    }
  }
  for (const std::string& file : inWtools) ::unlinkat(wtools.get(), file.c_str(), 0);
  for (const std::string& entry : *names) {
    ::unlinkat(staging.get(), entry.c_str(), entry == kDataFolder ? AT_REMOVEDIR : 0);
  }
  // Only while the name still leads to the folder emptied here.
  struct stat now;
  if (::fstatat(parentFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == info.st_dev && now.st_ino == info.st_ino) {
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
  }
}

// A drive C under construction in a private folder of its own, beside where
// it is to stand. Whatever it made is removed again unless it was
// committed; nothing else is touched.
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { undo(); }

  HostStatus begin(int parentFd, const std::string& parentName, const std::string& name) {
    parent_ = parentFd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = "." + name + "." + uniqueNamePart();
      int made;
      do {
        made = ::mkdirat(parentFd, candidate.c_str(), 0700);
      } while (made != 0 && errno == EINTR);
      if (made != 0 && errno == EEXIST) continue;
      if (made != 0) return because("cannot create a folder in " + parentName, errno);
      TrustedOpen opened = openTrusted(parentFd, parentName, candidate, TrustedKind::Folder,
                                       O_RDONLY | O_DIRECTORY, operatorsRule());
      // Gone already: another run's cleanup took it for a leftover.
      if (!opened.ok() && opened.error == ENOENT && !opened.refusal) continue;
      if (!opened.ok()) return failedWalk(opened, "cannot open " + opened.path);
      name_ = candidate;
      folder_ = std::move(opened.fd);
      int locked;
      do {
        locked = ::flock(folder_.get(), LOCK_EX);
      } while (locked != 0 && errno == EINTR);
      // A cleanup may have taken it for a leftover before the lock: start again.
      struct stat held, named;
      if (locked == 0 && ::fstat(folder_.get(), &held) == 0 &&
          ::fstatat(parentFd, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        return {};
      }
      folder_ = UniqueFd();
      name_.clear();
    }
    return because("cannot create a folder in " + parentName, EEXIST);
  }

  HostStatus makeWtools() {
    int made;
    do {
      made = ::mkdirat(folder_.get(), kDataFolder, 0700);
    } while (made != 0 && errno == EINTR);
    if (made != 0) return because(std::string("cannot create the folder ") + kDataFolder, errno);
    madeWtools_ = true;
    return {};
  }

  // An empty database, as an installer leaves it: the first quit then sorts
  // and backs up an empty file rather than failing on a missing one.
  HostStatus makeDatabase(std::string_view name) {
    if (name.empty()) return {};
    database_ = name;
    std::string failure = std::string("cannot create ") + kDataFolder + "/" + database_;
    TrustedOpen wtools = openTrusted(folder_.get(), ".", kDataFolder, TrustedKind::Folder,
                                     O_RDONLY | O_DIRECTORY, operatorsRule());
    if (!wtools.ok()) return failedWalk(wtools, failure);
    TrustedOpen database =
        openTrusted(wtools.fd.get(), kDataFolder, database_, TrustedKind::DataFile,
                    O_WRONLY | O_CREAT | O_EXCL, operatorsRule(), 0600);
    if (!database.ok()) return failedWalk(database, failure);
    madeDatabase_ = true;
    if (::fchmod(database.fd.get(), 0600) != 0 || syncRetrying(database.fd.get()) != 0 ||
        syncRetrying(wtools.fd.get()) != 0) {
      return because(failure, errno);
    }
    return {};
  }

  HostStatus installInterpreter(const TrustedOpen& interpreter, const std::string& named) {
    std::string failure = "cannot install the command interpreter " + named;
    if (!interpreter.ok()) return failedWalk(interpreter, failure);
    TrustedOpen target = openTrusted(folder_.get(), ".", kInterpreter, TrustedKind::Program,
                                     O_WRONLY | O_CREAT | O_EXCL, operatorsRule(), 0700);
    if (!target.ok()) return failedWalk(target, failure);
    madeInterpreter_ = true;
    int error = copyAll(interpreter.fd.get(), target.fd.get());
    if (error == 0 && ::fchmod(target.fd.get(), 0700) != 0) error = errno;
    if (error == 0 && syncRetrying(target.fd.get()) != 0) error = errno;
    if (error != 0) return because(failure, error);
    // The fingerprint of what was copied, read back from the copy.
    std::string fingerprint = fingerprintOf(target.fd.get());
    if (fingerprint.empty() || fingerprint != fingerprintOf(interpreter.fd.get())) {
      return because(failure, errno != 0 ? errno : EIO);
    }
    madeMarker_ = true;
    error = replaceInFolder(folder_.get(), std::string(kInterpreterMarkerName), 0600,
                            markerText({fingerprint}));
    if (error != 0) return because(failure, error);
    return {};
  }

  // Renames the drive into place as `name`. When another run's drive got
  // there first, that one stands and this one is undone.
  HostStatus commit(const std::string& name, const std::string& driveFolder) {
    if (syncRetrying(folder_.get()) != 0) return because("cannot create " + driveFolder, errno);
    int result = renameRetrying(parent_, name_.c_str(), parent_, name.c_str(), RENAME_NOREPLACE);
    // A file system without RENAME_NOREPLACE: a plain rename still refuses
    // to replace a folder that holds anything.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      result = renameRetrying(parent_, name_.c_str(), parent_, name.c_str());
    }
    if (result != 0) {
      if (errno == EEXIST || errno == ENOTEMPTY) return {};
      return because("cannot create " + driveFolder, errno);
    }
    committed_ = true;
    if (syncRetrying(parent_) != 0) return because("cannot create " + driveFolder, errno);
    return {};
  }

 private:
  void undo() {
    if (committed_ || name_.empty()) return;
    if (madeInterpreter_) ::unlinkat(folder_.get(), kInterpreter, 0);
    if (madeMarker_) ::unlinkat(folder_.get(), std::string(kInterpreterMarkerName).c_str(), 0);
    if (madeDatabase_) {
      UniqueFd wtools(openRetrying(folder_.get(), kDataFolder, O_PATH | O_DIRECTORY | O_NOFOLLOW));
      if (wtools.valid()) ::unlinkat(wtools.get(), database_.c_str(), 0);
    }
    if (madeWtools_) ::unlinkat(folder_.get(), kDataFolder, AT_REMOVEDIR);
    folder_ = UniqueFd();
    ::unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
  }

  int parent_ = -1;
  std::string name_;
  UniqueFd folder_;
  bool madeWtools_ = false;
  bool madeInterpreter_ = false;
  bool madeMarker_ = false;
  bool madeDatabase_ = false;
  std::string database_;
  bool committed_ = false;
};

}  // namespace

TrustedOpen holdPlaceForDriveC(const std::string& driveFolder, std::uint32_t owner) {
  const TrustRule rule{owner, false};
  auto [parent, name] = splitLast(normalFolderPath(driveFolder));
  TrustedOpen place = openTrusted(-1, "", parent, TrustedKind::Place, O_RDONLY | O_DIRECTORY, rule);
  if (place.ok() || place.refusal || place.error != ENOENT || !place.danglingVia.empty()) {
    return place;
  }
  // Missing folders above drive C: each one made in the folder checked
  // before it, then opened and checked itself, never taken as made.
  std::vector<std::string> missing;
  std::string existing = parent;
  TrustedOpen at;
  do {
    auto [above, last] = splitLast(existing);
    if (above == existing) return place;
    missing.push_back(last);
    existing = above;
    at = openTrusted(-1, "", existing, TrustedKind::Place, O_PATH, rule);
  } while (!at.ok() && !at.refusal && at.error == ENOENT && at.danglingVia.empty());
  if (!at.ok()) return at;
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    int made;
    do {
      made = ::mkdirat(at.fd.get(), part->c_str(), 0700);
    } while (made != 0 && errno == EINTR);
    if (made != 0 && errno != EEXIST) {
      TrustedOpen failed;
      failed.error = errno;
      failed.path = at.path + (at.path.ends_with('/') ? "" : "/") + *part;
      return failed;
    }
    TrustedOpen next =
        openTrusted(at.fd.get(), at.path, *part, TrustedKind::Folder,
                    std::next(part) == missing.rend() ? O_RDONLY | O_DIRECTORY : O_PATH, rule);
    if (!next.ok()) return next;
    next.path = at.path + (at.path.ends_with('/') ? "" : "/") + *part;
    at = std::move(next);
  }
  return at;
}

TrustedOpen openInstalledInterpreter(const std::string& interpreter) {
  if (interpreter.empty()) {
    TrustedOpen none;
    none.error = ENOENT;
    return none;
  }
  return openTrusted(-1, "", interpreter, TrustedKind::Program, O_RDONLY | O_NONBLOCK,
                     TrustRule{runningUser(), true});
}

HostStatus prepareDriveCIn(int parentFd, const std::string& driveFolder,
                           const TrustedOpen& interpreter, const std::string& interpreterName,
                           std::string_view database) {
  std::string name = splitLast(normalFolderPath(driveFolder)).second;
  if (name.empty() || name == "." || name == ".." || name == "/") {
    return hostError(HostErrorKind::Invalid, "cannot create " + driveFolder);
  }
  // What killed preparations left beside it goes first.
  if (std::optional<std::vector<std::string>> names = namesIn(parentFd)) {
    for (const std::string& entry : *names) {
      if (temporaryNameMatches(entry, name)) removeLeftoverStaging(parentFd, entry, database);
    }
  }
  TrustedOpen existing =
      openTrusted(parentFd, driveFolder, name, TrustedKind::Folder, O_PATH, operatorsRule());
  // Anything standing there, even a symlink that leads nowhere, is an
  // existing drive C: opening it says what is wrong with it.
  if (existing.ok() || existing.error != ENOENT || !existing.danglingVia.empty()) return {};

  Staging staging;
  HostStatus made = staging.begin(parentFd, splitLast(normalFolderPath(driveFolder)).first, name);
  if (made) made = staging.makeWtools();
  if (made) made = staging.installInterpreter(interpreter, interpreterName);
  if (made) made = staging.makeDatabase(database);
  if (!made) {
    HostError error = made.error();
    error.doing += "; drive C was not made";
    return error;
  }
  return staging.commit(name, normalFolderPath(driveFolder));
}

HostStatus prepareDriveC(const std::string& folder, const std::string& interpreter,
                         std::string_view database) {
  if (folder.empty()) return hostError(HostErrorKind::Invalid, "there is no folder for drive C");
  TrustedOpen place = holdPlaceForDriveC(folder, runningUser());
  if (!place.ok()) {
    if (place.refusal) return refusedBecause(place.refusal->text());
    return because("cannot reach drive C at " + normalFolderPath(folder), place.error);
  }
  return prepareDriveCIn(place.fd.get(), folder, openInstalledInterpreter(interpreter), interpreter,
                         database);
}

HostStatus refreshInterpreter(int driveFd, const std::string& driveFolder,
                              const TrustedOpen& interpreter, const std::string& interpreterName) {
  if (driveFd < 0) return {};
  std::string failure = "cannot refresh the command interpreter " + driveFolder +
                        (driveFolder.ends_with('/') ? "" : "/") + kInterpreter + " from " +
                        interpreterName;
  auto failed = [&](int error) { return hostError(error, failure + " (the drive's copy stays)"); };
  TrustedOpen current = openTrusted(driveFd, driveFolder, kInterpreter, TrustedKind::Program,
                                    O_RDONLY | O_NONBLOCK, operatorsRule());
  if (!current.ok()) {
    // None there, or none of the program's: nothing to refresh.
    if (current.error == ENOENT || current.error == EISDIR || current.error == EPERM ||
        current.refusal) {
      return {};
    }
    return failed(current.error);
  }
  std::optional<std::vector<std::string>> marked = markedFingerprints(driveFd);
  if (!marked) return failed(errno != 0 ? errno : EIO);
  std::string have = fingerprintOf(current.fd.get());
  if (have.empty()) return failed(errno != 0 ? errno : EIO);
  if (std::find(marked->begin(), marked->end(), have) == marked->end()) return {};

  if (!interpreter.ok()) {
    if (!interpreter.refusal) return failed(interpreter.error);
    return hostError(HostErrorKind::Denied,
                     failure + " (the drive's copy stays): " + interpreter.refusal->text());
  }
  std::string want = fingerprintOf(interpreter.fd.get());
  if (want.empty()) return failed(errno != 0 ? errno : EIO);
  if (want == have) return {};

  // Both copies are ours while the new one is being put in place, so that a
  // kill at any moment leaves a COMMAND.COM that the next run still knows.
  TrustedOpen root = openTrusted(driveFd, driveFolder, ".", TrustedKind::Folder,
                                 O_RDONLY | O_DIRECTORY, operatorsRule());
  if (!root.ok()) return failed(root.error);
  std::string marker(kInterpreterMarkerName);
  if (int error = replaceInFolder(root.fd.get(), marker, 0600, markerText({have, want}));
      error != 0) {
    return failed(error);
  }
  if (int error = replaceInFolder(root.fd.get(), kInterpreter, 0700, {}, interpreter.fd.get());
      error != 0) {
    return failed(error);
  }
  int error = replaceInFolder(root.fd.get(), marker, 0600, markerText({want}));
  if (error == 0 && syncRetrying(root.fd.get()) != 0) error = errno;
  if (error != 0) return hostError(error, failure + " (the new copy is in place)");
  return {};
}

bool isPlacedInterpreter(int driveFd, int programFd) {
  std::optional<std::vector<std::string>> marked = markedFingerprints(driveFd);
  if (!marked || marked->empty()) return false;
  std::string fingerprint = fingerprintOf(programFd);
  return !fingerprint.empty() &&
         std::find(marked->begin(), marked->end(), fingerprint) != marked->end();
}

std::string findInterpreterFor(const std::string& program, const std::string& helpers) {
  std::filesystem::path folder = std::filesystem::path(program).parent_path();
  std::string installed = (folder / helpers / kInterpreterProgram).lexically_normal().string();
  std::string beside = (folder / kInterpreterProgram).string();
  for (const std::string& candidate : {installed, beside}) {
    // A refused one is chosen, so that the refusal is told, never passed over.
    TrustedOpen found = openTrusted(-1, "", candidate, TrustedKind::Program, O_PATH,
                                    TrustRule{runningUser(), true});
    if (found.ok() || found.refusal) return candidate;
  }
  return installed;
}

std::string findInterpreter() {
  std::error_code error;
  // The program's own resolved path, so a symlink to it in a PATH folder
  // still finds the helpers of the tree it was installed in.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Never a bare name: that would copy whatever the current folder holds.
  if (error) return {};
  return findInterpreterFor(self.string(), VORTIM_HELPERS_FROM_PROGRAM);
}

}  // namespace vortim
