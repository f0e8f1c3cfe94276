#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/descriptors/posix_beneath.h"
#include "host/drive_c/drive_c_setup.h"
#include "host/files/unique_name.h"
#include "host/paths/drive_c.h"

namespace vortim {

namespace {

constexpr const char* kInterpreter = "COMMAND.COM";
constexpr const char* kInterpreterProgram = "vortim-command";

HostError because(const std::string& what, int error) { return hostError(error, what); }

// "/a/b" gives "/a" and "b", "b" gives "." and "b", "/b" gives "/" and "b".
std::pair<std::string, std::string> splitLast(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Makes `folder` and each missing folder above it, mode 0700: they lead to
// social security numbers. Returns 0 or the errno.
int makeFolders(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  std::string parent = splitLast(folder).first;
  if (parent != folder) {
    if (int error = makeFolders(parent); error != 0) return error;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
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

// The fingerprints that the marker at the root of `driveFd` names; none
// when it is missing or is no private file of the user's.
std::vector<std::string> markedFingerprints(int driveFd) {
  std::string name(kInterpreterMarkerName);
  UniqueFd marker(openBeneath(driveFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!marker.valid()) return {};
  struct stat info;
  if (::fstat(marker.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {};
  }
  char text[4096];
  ssize_t n = ::pread(marker.get(), text, sizeof text, 0);
  if (n <= 0) return {};
  std::vector<std::string> lines;
  std::string_view rest(text, static_cast<std::size_t>(n));
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short counts for nothing
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  if (lines.empty() || lines[0] != kMarkerHeading) return {};
  lines.erase(lines.begin());
  return lines;
}

// Puts a file named `name` at the root of `folderFd` holding `bytes` (or, when
// `from` is valid, a copy of it) with `mode`, through a temporary that is
// synced and renamed over it. Returns 0 or the errno; on a failure the old
// file stands and the temporary is gone.
int replaceAtRoot(int folderFd, const std::string& name, mode_t mode, std::string_view bytes,
                  int from = -1) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = "." + name + "." + uniqueNamePart();
    fd = ::openat(folderFd, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  UniqueFd file(fd);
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
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0 && ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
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

// A drive C under construction in a private folder of its own. Whatever it
// made is removed again unless it was committed; nothing else is touched.
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { undo(); }

  HostStatus begin(const std::string& parent, const std::string& name) {
    std::string pattern = (parent == "/" ? "" : parent) + "/." + name + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      return because("cannot create a folder in " + parent, errno);
    }
    path_ = pattern;
    folder_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_.valid()) return because("cannot open " + path_, errno);
    return {};
  }

  HostStatus makeWtools() {
    if (::mkdirat(folder_.get(), kDataFolder, 0700) != 0) {
      return because(std::string("cannot create the folder ") + kDataFolder, errno);
    }
    madeWtools_ = true;
    return {};
  }

  // An empty database, as an installer leaves it: the first quit then sorts
  // and backs up an empty file rather than failing on a missing one.
  HostStatus makeDatabase(std::string_view name) {
    if (name.empty()) return {};
    database_ = name;
    UniqueFd wtools(
        ::openat(folder_.get(), kDataFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!wtools.valid())
      return because(std::string("cannot open the folder ") + kDataFolder, errno);
    UniqueFd database(::openat(wtools.get(), database_.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!database.valid())
      return because(std::string("cannot create ") + kDataFolder + "/" + database_, errno);
    madeDatabase_ = true;
    if (::fchmod(database.get(), 0600) != 0 || ::fsync(database.get()) != 0 ||
        ::fsync(wtools.get()) != 0) {
      return because(std::string("cannot create ") + kDataFolder + "/" + database_, errno);
    }
    return {};
  }

  HostStatus installInterpreter(const std::string& interpreter) {
    std::string failure = "cannot install the command interpreter " + interpreter;
    UniqueFd source(::open(interpreter.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!source.valid()) return because(failure, errno);
    struct stat info;
    if (::fstat(source.get(), &info) != 0) return because(failure, errno);
    if (!S_ISREG(info.st_mode)) return because(failure, S_ISDIR(info.st_mode) ? EISDIR : EPERM);
    UniqueFd target(::openat(folder_.get(), kInterpreter,
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!target.valid()) return because(failure, errno);
    madeInterpreter_ = true;
    int error = copyAll(source.get(), target.get());
    if (error == 0 && ::fchmod(target.get(), 0700) != 0) error = errno;
    if (error == 0 && ::fsync(target.get()) != 0) error = errno;
    if (error != 0) return because(failure, error);
    std::string fingerprint = fingerprintOf(target.get());
    if (fingerprint.empty()) return because(failure, errno != 0 ? errno : EIO);
    madeMarker_ = true;
    error = replaceAtRoot(folder_.get(), std::string(kInterpreterMarkerName), 0600,
                          markerText({fingerprint}));
    if (error != 0) return because(failure, error);
    return {};
  }

  // Renames the drive into place. When another run's drive got there
  // first, that one stands and this one is undone.
  HostStatus commit(const std::string& target) {
    int result = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // A file system without RENAME_NOREPLACE: a plain rename still refuses
    // to replace a folder that holds anything.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      result = ::rename(path_.c_str(), target.c_str());
    }
    if (result != 0) {
      if (errno == EEXIST || errno == ENOTEMPTY) return {};
      return because("cannot create " + target, errno);
    }
    committed_ = true;
    UniqueFd parent(::open(splitLast(target).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.valid()) ::fsync(parent.get());
    return {};
  }

 private:
  void undo() {
    if (committed_ || path_.empty()) return;
    if (madeInterpreter_) ::unlinkat(folder_.get(), kInterpreter, 0);
    if (madeMarker_) ::unlinkat(folder_.get(), std::string(kInterpreterMarkerName).c_str(), 0);
    if (madeDatabase_) {
      UniqueFd wtools(
          ::openat(folder_.get(), kDataFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (wtools.valid()) ::unlinkat(wtools.get(), database_.c_str(), 0);
    }
    if (madeWtools_) ::unlinkat(folder_.get(), kDataFolder, AT_REMOVEDIR);
    folder_ = UniqueFd();
    ::rmdir(path_.c_str());
  }

  std::string path_;
  UniqueFd folder_;
  bool madeWtools_ = false;
  bool madeInterpreter_ = false;
  bool madeMarker_ = false;
  bool madeDatabase_ = false;
  std::string database_;
  bool committed_ = false;
};

}  // namespace

HostStatus prepareDriveC(const std::string& folder, const std::string& interpreter,
                         std::string_view database) {
  if (folder.empty()) return hostError(HostErrorKind::Invalid, "there is no folder for drive C");
  std::string driveFolder = normalFolderPath(folder);
  struct stat info;
  // Anything standing there, even a dangling symlink, is an existing drive
  // C: the checks that follow say what is wrong with it.
  if (::lstat(driveFolder.c_str(), &info) == 0) return {};
  // A plain file or a closed folder above it: no drive C can be there.
  if (errno != ENOENT) return because("cannot reach drive C at " + driveFolder, errno);

  auto [parent, name] = splitLast(driveFolder);
  if (name.empty() || name == "." || name == "..") {
    return hostError(HostErrorKind::Invalid, "cannot create " + driveFolder);
  }
  if (int error = makeFolders(parent); error != 0) return because("cannot create " + parent, error);

  Staging staging;
  HostStatus made = staging.begin(parent, name);
  if (made) made = staging.makeWtools();
  if (made) made = staging.installInterpreter(interpreter);
  if (made) made = staging.makeDatabase(database);
  if (!made) {
    HostError error = made.error();
    error.doing += "; drive C was not made";
    return error;
  }
  return staging.commit(driveFolder);
}

HostStatus refreshInterpreter(int driveFd, const std::string& driveFolder,
                              const std::string& interpreter) {
  if (driveFd < 0 || interpreter.empty()) return {};
  UniqueFd current(openBeneath(driveFd, kInterpreter, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!current.valid()) return {};
  struct stat info;
  if (::fstat(current.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::vector<std::string> marked = markedFingerprints(driveFd);
  std::string have = fingerprintOf(current.get());
  if (have.empty() || std::find(marked.begin(), marked.end(), have) == marked.end()) return {};

  std::string failure = "cannot refresh the command interpreter " + driveFolder +
                        (driveFolder.ends_with('/') ? "" : "/") + kInterpreter + " from " +
                        interpreter;
  UniqueFd source(::open(interpreter.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!source.valid()) return because(failure, errno);
  if (::fstat(source.get(), &info) != 0) return because(failure, errno);
  if (!S_ISREG(info.st_mode)) return because(failure, S_ISDIR(info.st_mode) ? EISDIR : EPERM);
  std::string want = fingerprintOf(source.get());
  if (want.empty()) return because(failure, errno != 0 ? errno : EIO);
  if (want == have) return {};

  // Both copies are ours while the new one is being put in place, so that a
  // kill at any moment leaves a COMMAND.COM that the next run still knows.
  UniqueFd root(openBeneath(driveFd, ".", O_RDONLY | O_DIRECTORY));
  if (!root.valid()) return because(failure, errno);
  std::string marker(kInterpreterMarkerName);
  if (int error = replaceAtRoot(root.get(), marker, 0600, markerText({have, want})); error != 0) {
    return because(failure, error);
  }
  if (int error = replaceAtRoot(root.get(), kInterpreter, 0700, {}, source.get()); error != 0) {
    return because(failure, error);
  }
  int error = replaceAtRoot(root.get(), marker, 0600, markerText({want}));
  ::fsync(root.get());
  if (error != 0) return because(failure, error);
  return {};
}

bool isPlacedInterpreter(int driveFd, int programFd) {
  std::vector<std::string> marked = markedFingerprints(driveFd);
  if (marked.empty()) return false;
  std::string fingerprint = fingerprintOf(programFd);
  return !fingerprint.empty() &&
         std::find(marked.begin(), marked.end(), fingerprint) != marked.end();
}

std::string findInterpreterFor(const std::string& program, const std::string& helpers) {
  std::filesystem::path folder = std::filesystem::path(program).parent_path();
  std::string installed = (folder / helpers / kInterpreterProgram).lexically_normal().string();
  std::string beside = (folder / kInterpreterProgram).string();
  for (const std::string& candidate : {installed, beside}) {
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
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
