#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/drive_c.h"
#include "host/drive_c_setup.h"
#include "host/posix_beneath.h"

namespace vortim {

namespace {

constexpr const char* kWtools = "wtools";
constexpr const char* kInterpreter = "COMMAND.COM";
constexpr const char* kDatabase = "db.fil";
constexpr const char* kInterpreterProgram = "vortim-command";

std::string because(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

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
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t m = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (m < 0 && errno == EINTR) continue;
      if (m < 0) return errno;
      if (m == 0) return ENOSPC;
      done += m;
    }
  }
}

// A drive C under construction in a private folder of its own. Whatever it
// made is removed again unless it was committed; nothing else is touched.
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() { undo(); }

  std::string begin(const std::string& parent, const std::string& name) {
    std::string pattern = (parent == "/" ? "" : parent) + "/." + name + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      return because("cannot create a folder in " + parent, errno);
    }
    path_ = pattern;
    folder_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_.valid()) return because("cannot open " + path_, errno);
    return {};
  }

  std::string makeWtools() {
    if (::mkdirat(folder_.get(), kWtools, 0700) != 0) {
      return because("cannot create the folder wtools", errno);
    }
    madeWtools_ = true;
    return {};
  }

  // An empty database, as an installer leaves it: the first quit then sorts
  // and backs up an empty file rather than failing on a missing one.
  std::string makeDatabase() {
    UniqueFd wtools(
        ::openat(folder_.get(), kWtools, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!wtools.valid()) return because("cannot open the folder wtools", errno);
    UniqueFd database(::openat(wtools.get(), kDatabase,
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!database.valid()) return because("cannot create wtools/db.fil", errno);
    madeDatabase_ = true;
    if (::fchmod(database.get(), 0600) != 0 || ::fsync(database.get()) != 0 ||
        ::fsync(wtools.get()) != 0) {
      return because("cannot create wtools/db.fil", errno);
    }
    return {};
  }

  std::string installInterpreter(const std::string& interpreter) {
    std::string failure = "cannot install the command interpreter " + interpreter;
    UniqueFd source(::open(interpreter.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!source.valid()) return because(failure, errno);
    struct stat info;
    if (::fstat(source.get(), &info) != 0) return because(failure, errno);
    if (!S_ISREG(info.st_mode)) return failure + ": not a regular file";
    UniqueFd target(::openat(folder_.get(), kInterpreter,
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!target.valid()) return because(failure, errno);
    madeInterpreter_ = true;
    int error = copyAll(source.get(), target.get());
    if (error == 0 && ::fchmod(target.get(), 0700) != 0) error = errno;
    if (error == 0 && ::fsync(target.get()) != 0) error = errno;
    return error == 0 ? std::string() : because(failure, error);
  }

  // Renames the drive into place. When another run's drive got there
  // first, that one stands and this one is undone.
  std::string commit(const std::string& target) {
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
    if (madeDatabase_) {
      UniqueFd wtools(
          ::openat(folder_.get(), kWtools, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (wtools.valid()) ::unlinkat(wtools.get(), kDatabase, 0);
    }
    if (madeWtools_) ::unlinkat(folder_.get(), kWtools, AT_REMOVEDIR);
    folder_ = UniqueFd();
    ::rmdir(path_.c_str());
  }

  std::string path_;
  UniqueFd folder_;
  bool madeWtools_ = false;
  bool madeInterpreter_ = false;
  bool madeDatabase_ = false;
  bool committed_ = false;
};

}  // namespace

std::string prepareDriveC(const std::string& folder, const std::string& interpreter) {
  if (folder.empty()) return "there is no folder for drive C";
  std::string driveFolder = normalFolderPath(folder);
  struct stat info;
  // Anything standing there, even a dangling symlink, is an existing drive
  // C: the checks that follow say what is wrong with it.
  if (::lstat(driveFolder.c_str(), &info) == 0) return {};
  // A plain file or a closed folder above it: no drive C can be there.
  if (errno != ENOENT) return because("cannot reach drive C at " + driveFolder, errno);

  auto [parent, name] = splitLast(driveFolder);
  if (name.empty() || name == "." || name == "..") return "cannot create " + driveFolder;
  if (int error = makeFolders(parent); error != 0) return because("cannot create " + parent, error);

  Staging staging;
  std::string problem = staging.begin(parent, name);
  if (problem.empty()) problem = staging.makeWtools();
  if (problem.empty()) problem = staging.installInterpreter(interpreter);
  if (problem.empty()) problem = staging.makeDatabase();
  if (!problem.empty()) return problem + "; drive C was not made";
  return staging.commit(driveFolder);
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
