/*
 * Carries out the file operations with POSIX calls, starting from one folder descriptor held open.
 * A host path is first cut to its part below the drive folder's text, then opened from that
 * descriptor through openTrusted; calls that act on a name open its parent folder the same way and
 * work relative to it. An opened file is a plain descriptor that the caller owns until close. To
 * replace a file, the caller goes through createTemporary or takeModeOf, then sync, rename and
 * syncFolder, in that order.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "host/descriptors/posix_trusted_open.h"
#include "host/descriptors/unique_fd.h"
#include "host/descriptors/write_all.h"
#include "host/files/files.h"
#include "host/files/unique_name.h"

namespace vortim {

namespace {

int flagsFor(FileAccess access) {
  switch (access) {
    case FileAccess::Read:
      return O_RDONLY;
    case FileAccess::Write:
      return O_WRONLY;
    case FileAccess::ReadWrite:
      return O_RDWR;
  }
  // Reached only with a value outside the enum.
  return O_RDONLY;
}

TrustRule operatorsRule() { return TrustRule{runningUser(), false}; }

// The failure of a walk that did not open, for the layers above: a
// refusal keeps its reason for the cause line.
HostError walkFailure(const TrustedOpen& opened) {
  // EXDEV goes by its number even when a refusal is present, so a path that leads out during the
  // walk is reported like one that openUnder finds outside by its text.
  if (!opened.refusal || opened.error == EXDEV) return hostError(opened.error);
  return hostError(HostErrorKind::Denied, opened.refusal->text());
}

// Opens `hostPath` beneath the drive held as `drive`, named `driveFolder`,
// by the trust rule, as `kind`.
TrustedOpen openUnder(int drive, const std::string& driveFolder, const std::string& hostPath,
                      TrustedKind kind, int flags, mode_t mode = 0) {
  TrustedOpen opened;
  // The text is checked before the drive, so a path outside gives EXDEV even when no drive is
  // held.
  std::optional<std::string> below = pathBelow(hostPath, driveFolder);
  if (!below) {
    opened.error = EXDEV;
    return opened;
  }
  // The constructor passes -1 to openTrusted to open a path with no folder beneath it, so a
  // missing drive must not get that far.
  if (drive < 0) {
    opened.error = ENOENT;
    return opened;
  }
  return openTrusted(drive, driveFolder, *below, kind, flags, operatorsRule(), mode);
}

// An open parent folder and one name in it: the call that follows acts in that very folder, even
// if its path is renamed or replaced meanwhile.
struct Parent {
  UniqueFd folder;
  std::string name;
};

// The folder that holds `hostPath`, opened beneath the drive held as
// `drive`, and the name in it, for the calls that act on a name rather than
// a file.
HostStatus openParent(int drive, const std::string& driveFolder, const std::string& hostPath,
                      Parent& parent) {
  std::optional<std::string> below = pathBelow(hostPath, driveFolder);
  if (!below) return hostError(EXDEV);
  // "DOCS/A.TXT" splits into folder "DOCS" and name "A.TXT"; a bare "A.TXT" gets the folder ".".
  // The drive folder itself, a trailing slash and a final ".." leave no name to act on and give
  // EINVAL.
  std::size_t slash = below->rfind('/');
  parent.name = below->substr(slash == std::string::npos ? 0 : slash + 1);
  if (*below == "." || parent.name.empty() || parent.name == "..") return hostError(EINVAL);
  std::string folder = slash == std::string::npos ? "." : below->substr(0, slash);
  if (drive < 0) return hostError(ENOENT);
  // O_PATH is enough for a folder that only serves as the base of the *at calls, and needs no read
  // permission on it.
  TrustedOpen opened = openTrusted(drive, driveFolder, folder, TrustedKind::Place,
                                   O_PATH | O_DIRECTORY, operatorsRule());
  if (!opened.ok()) return walkFailure(opened);
  parent.folder = std::move(opened.fd);
  return {};
}

}  // namespace

// The duplicate leaves the caller's descriptor in the caller's hands and is closed on exec. A
// failed duplication also yields -1, which then counts as no drive.
PosixFileSystem::PosixFileSystem(std::string driveFolder, int driveFd)
    : driveFolder_(std::move(driveFolder)),
      drive_(driveFd < 0 ? -1 : ::fcntl(driveFd, F_DUPFD_CLOEXEC, 0)) {}

PosixFileSystem::PosixFileSystem(std::string driveFolder)
    : driveFolder_(std::move(driveFolder)),
      drive_(openTrusted(-1, "", driveFolder_, TrustedKind::Folder, O_PATH, operatorsRule())
                 .fd.release()) {}

HostResult<FileHandle> PosixFileSystem::openExisting(const std::string& hostPath,
                                                     FileAccess access) {
  // O_NONBLOCK: a FIFO must not hang the open waiting for its other end.
  TrustedOpen opened = openUnder(drive_.get(), driveFolder_, hostPath, TrustedKind::DataFile,
                                 flagsFor(access) | O_NONBLOCK);
  // ENXIO: a FIFO without a reader, a socket, a device without its driver.
  if (!opened.ok() && opened.error == ENXIO) return hostError(EPERM);
  if (!opened.ok()) return walkFailure(opened);
  UniqueFd file = std::move(opened.fd);
  int fd = file.get();
  // O_NONBLOCK was wanted for the open alone; it is cleared while the other status flags stay.
  // Until the release below, `file` closes the descriptor on a failure.
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) return lastHostError();
  return file.release();
}

HostStatus PosixFileSystem::createEmpty(const std::string& hostPath) {
  // O_EXCL: an existing file must keep its content and its mode.
  TrustedOpen file = openUnder(drive_.get(), driveFolder_, hostPath, TrustedKind::DataFile,
                               O_WRONLY | O_CREAT | O_EXCL, 0600);
  // Only the file's existence is wanted: its descriptor closes when `file` goes out of scope.
  if (!file.ok()) return walkFailure(file);
  return {};
}

bool PosixFileSystem::folderExists(const std::string& hostPath) {
  // A refusal or any other failure to open also counts as no folder.
  return openUnder(drive_.get(), driveFolder_, hostPath, TrustedKind::Folder, O_PATH).ok();
}

HostResult<std::size_t> PosixFileSystem::read(FileHandle handle, std::uint8_t* into,
                                              std::size_t maxBytes) {
  for (;;) {
    // EINTR means that nothing was read yet, so the same call can be repeated. A count below
    // maxBytes is passed on as it is; only 0 marks the end.
    ssize_t n = ::read(handle, into, maxBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastHostError();
    return static_cast<std::size_t>(n);
  }
}

HostStatus PosixFileSystem::write(FileHandle handle, const std::uint8_t* bytes, std::size_t size) {
  if (int error = writeAll(handle, bytes, size); error != 0) return hostError(error);
  return {};
}

HostResult<std::size_t> PosixFileSystem::copyRange(FileHandle from, FileHandle to,
                                                   std::size_t maxBytes) {
  for (;;) {
    // The null offsets make the kernel use and advance both files' own positions. It may copy less
    // than asked, so the caller goes on until it gets 0.
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, maxBytes, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Not between these two files (other file systems, an old kernel):
      // the caller copies through its own buffer.
      if (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)
        return hostError(HostErrorKind::Unsupported);
      return lastHostError();
    }
    return static_cast<std::size_t>(n);
  }
}

HostStatus PosixFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  int result;
  do {
    result = ::ftruncate(handle, static_cast<off_t>(length));
  } while (result < 0 && errno == EINTR);
  if (result < 0) return lastHostError();
  return {};
}

HostStatus PosixFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  // A position past the end is accepted; the file grows only once something is written there.
  if (::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return lastHostError();
  return {};
}

HostResult<std::uint64_t> PosixFileSystem::fileSize(FileHandle handle) {
  struct stat info;
  if (::fstat(handle, &info) < 0) return lastHostError();
  return static_cast<std::uint64_t>(info.st_size);
}

// The destructor of `closed` does the work. The handle must not be closed again, since its number
// may already stand for another file.
void PosixFileSystem::close(FileHandle handle) { UniqueFd closed(handle); }

namespace {

// The mode of whatever is to replace the file at `hostPath`; a target that
// leads out of drive C is refused before anything is made or changed.
HostResult<mode_t> replacingMode(int drive, const std::string& driveFolder,
                                 const std::string& hostPath) {
  // O_PATH finds the target and lets fstat see its mode without needing read permission on the
  // file.
  TrustedOpen target = openUnder(drive, driveFolder, hostPath, TrustedKind::DataFile, O_PATH);
  if (!target.ok()) {
    // Only a target that is plainly missing gets the default mode; a refusal is passed on even
    // when it comes with ENOENT.
    if (target.error != ENOENT || target.refusal) return walkFailure(target);
    return mode_t{0600};
  }
  struct stat info;
  if (::fstat(target.fd.get(), &info) != 0) return lastHostError();
  // The mask drops the set-id and sticky bits: 04755 becomes 0755.
  return static_cast<mode_t>(info.st_mode & 0777);
}

}  // namespace

HostResult<TemporaryFile> PosixFileSystem::createTemporary(const std::string& targetHostPath) {
  Parent parent;
  if (HostStatus opened = openParent(drive_.get(), driveFolder_, targetHostPath, parent); !opened) {
    return opened.error();
  }
  // Settled before the file is made, so a refused target leaves no temporary behind.
  HostResult<mode_t> replacing = replacingMode(drive_.get(), driveFolder_, targetHostPath);
  if (!replacing) return replacing.error();
  mode_t mode = *replacing;

  std::string name;
  UniqueFd file;
  // A name already taken gives EEXIST, leaves `file` invalid and leads to a new name; any other
  // failure ends the attempts at once.
  for (int attempt = 0; !file.valid() && attempt < 100; ++attempt) {
    name = "." + parent.name + "." + uniqueNamePart();
    TrustedOpen made = openTrusted(parent.folder.get(), driveFolder_, name, TrustedKind::DataFile,
                                   O_RDWR | O_CREAT | O_EXCL, operatorsRule(), 0600);
    if (!made.ok() && made.error != EEXIST) return walkFailure(made);
    file = std::move(made.fd);
  }
  if (!file.valid()) return hostError(EEXIST);
  // The umask would cut the mode given to an open, so the target's bits are set here; until then
  // the file has at most 0600.
  if (::fchmod(file.get(), mode) != 0) {
    // Taken first, because the close and the unlink may overwrite errno.
    HostError error = lastHostError();
    file.reset();
    ::unlinkat(parent.folder.get(), name.c_str(), 0);
    return error;
  }
  // For "/c/A.TXT" the path is "/c/" plus the new name. Without a slash, npos + 1 wraps to 0 and
  // the prefix is empty.
  return TemporaryFile{file.release(),
                       targetHostPath.substr(0, targetHostPath.rfind('/') + 1) + name};
}

HostStatus PosixFileSystem::takeModeOf(FileHandle handle, const std::string& targetHostPath) {
  // The mode is looked up first, so a refused target leaves the file's own mode untouched.
  HostResult<mode_t> mode = replacingMode(drive_.get(), driveFolder_, targetHostPath);
  if (!mode) return mode.error();
  if (::fchmod(handle, *mode) != 0) return lastHostError();
  return {};
}

HostStatus PosixFileSystem::sync(FileHandle handle) {
  int result;
  do {
    result = ::fsync(handle);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return lastHostError();
  return {};
}

HostStatus PosixFileSystem::rename(const std::string& fromHostPath, const std::string& toHostPath) {
  Parent from;
  Parent to;
  if (HostStatus opened = openParent(drive_.get(), driveFolder_, fromHostPath, from); !opened)
    return opened;
  if (HostStatus opened = openParent(drive_.get(), driveFolder_, toHostPath, to); !opened)
    return opened;
  int result;
  do {
    // Replaces an existing target in one step, so its name never goes missing in between.
    result = ::renameat(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str());
  } while (result < 0 && errno == EINTR);
  if (result < 0) return lastHostError();
  return {};
}

void PosixFileSystem::startWriteBack(FileHandle handle) {
#if defined(__linux__)
  // Whole file, no wait: pages already on their way are left to go.
  (void)::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)handle;
#endif
}

HostStatus PosixFileSystem::syncFolder(const std::string& folderHostPath) {
  // The folder is opened for reading because fsync does not work on an O_PATH descriptor.
  TrustedOpen folder = openUnder(drive_.get(), driveFolder_, folderHostPath, TrustedKind::Folder,
                                 O_RDONLY | O_DIRECTORY);
  if (!folder.ok()) return walkFailure(folder);
  return sync(folder.fd.get());
}

HostStatus PosixFileSystem::remove(const std::string& hostPath) {
  Parent parent;
  if (HostStatus opened = openParent(drive_.get(), driveFolder_, hostPath, parent); !opened)
    return opened;
  // With no flags this removes a file's name but not a folder, and a symlink is removed itself
  // rather than followed.
  if (::unlinkat(parent.folder.get(), parent.name.c_str(), 0) < 0) return lastHostError();
  return {};
}

}  // namespace vortim
