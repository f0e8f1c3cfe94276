#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "host/descriptors/posix_beneath.h"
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
  return O_RDONLY;
}

// Opens `hostPath` beneath the drive held as `drive`, named `driveFolder`:
// the descriptor, or -1 with errno.
int openUnder(int drive, const std::string& driveFolder, const std::string& hostPath, int flags,
              mode_t mode = 0) {
  std::optional<std::string> below = pathBelow(hostPath, driveFolder);
  if (!below) {
    errno = EXDEV;
    return -1;
  }
  if (drive < 0) {
    errno = ENOENT;
    return -1;
  }
  return openBeneath(drive, *below, flags, mode);
}

struct Parent {
  UniqueFd folder;
  std::string name;
};

// The folder that holds `hostPath`, opened beneath the drive held as
// `drive`, and the name in it, for the calls that act on a name rather than
// a file.
int openParent(int drive, const std::string& driveFolder, const std::string& hostPath,
               Parent& parent) {
  std::optional<std::string> below = pathBelow(hostPath, driveFolder);
  if (!below) return EXDEV;
  std::size_t slash = below->rfind('/');
  parent.name = below->substr(slash == std::string::npos ? 0 : slash + 1);
  if (*below == "." || parent.name.empty()) return EINVAL;
  std::string folder = slash == std::string::npos ? "." : below->substr(0, slash);
  if (drive < 0) return ENOENT;
  parent.folder = UniqueFd(openBeneath(drive, folder, O_PATH | O_DIRECTORY));
  return parent.folder.valid() ? 0 : errno;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string driveFolder, int driveFd)
    : driveFolder_(std::move(driveFolder)),
      drive_(driveFd < 0 ? -1 : ::fcntl(driveFd, F_DUPFD_CLOEXEC, 0)) {}

PosixFileSystem::PosixFileSystem(std::string driveFolder)
    : driveFolder_(std::move(driveFolder)),
      drive_(::open(driveFolder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

HostResult<FileHandle> PosixFileSystem::openExisting(const std::string& hostPath,
                                                     FileAccess access) {
  // O_NONBLOCK: a FIFO must not hang the open waiting for its other end.
  int fd =
      openUnder(drive_.get(), driveFolder_, hostPath, flagsFor(access) | O_NOCTTY | O_NONBLOCK);
  // ENXIO: a FIFO without a reader, a socket, a device without its driver.
  if (fd < 0) return hostError(errno == ENXIO ? EPERM : errno);
  UniqueFd file(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) return lastHostError();
  if (S_ISDIR(info.st_mode)) return hostError(EISDIR);
  if (!S_ISREG(info.st_mode)) return hostError(EPERM);
  // A second name: writing would change another file, replacing would split them.
  if (info.st_nlink > 1) return hostError(HostErrorKind::HardLinked);
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) return lastHostError();
  return file.release();
}

HostStatus PosixFileSystem::createEmpty(const std::string& hostPath) {
  // O_EXCL: an existing file must keep its content and its mode.
  UniqueFd file(openUnder(drive_.get(), driveFolder_, hostPath,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0600));
  if (!file.valid()) return lastHostError();
  return {};
}

bool PosixFileSystem::folderExists(const std::string& hostPath) {
  UniqueFd folder(openUnder(drive_.get(), driveFolder_, hostPath, O_PATH | O_DIRECTORY));
  return folder.valid();
}

HostResult<std::size_t> PosixFileSystem::read(FileHandle handle, std::uint8_t* into,
                                              std::size_t maxBytes) {
  for (;;) {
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
  if (::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return lastHostError();
  return {};
}

HostResult<std::uint64_t> PosixFileSystem::fileSize(FileHandle handle) {
  struct stat info;
  if (::fstat(handle, &info) < 0) return lastHostError();
  return static_cast<std::uint64_t>(info.st_size);
}

void PosixFileSystem::close(FileHandle handle) { UniqueFd closed(handle); }

HostResult<TemporaryFile> PosixFileSystem::createTemporary(const std::string& targetHostPath) {
  Parent parent;
  if (int error = openParent(drive_.get(), driveFolder_, targetHostPath, parent); error != 0) {
    return hostError(error);
  }
  // The target gives the mode; one that leads out of drive C is refused
  // before anything is made.
  mode_t mode = 0600;
  if (UniqueFd target(openUnder(drive_.get(), driveFolder_, targetHostPath, O_PATH));
      target.valid()) {
    struct stat info;
    if (::fstat(target.get(), &info) != 0) return lastHostError();
    if (S_ISDIR(info.st_mode)) return hostError(EISDIR);
    if (!S_ISREG(info.st_mode)) return hostError(EPERM);
    if (info.st_nlink > 1) return hostError(HostErrorKind::HardLinked);
    mode = info.st_mode & 0777;
  } else if (errno != ENOENT) {
    return lastHostError();
  }

  std::string name;
  UniqueFd file;
  for (int attempt = 0; !file.valid() && attempt < 100; ++attempt) {
    name = "." + parent.name + "." + uniqueNamePart();
    int fd;
    do {
      fd = ::openat(parent.folder.get(), name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) return lastHostError();
    file.reset(fd);
  }
  if (!file.valid()) return hostError(EEXIST);
  if (::fchmod(file.get(), mode) != 0) {
    HostError error = lastHostError();
    file.reset();
    ::unlinkat(parent.folder.get(), name.c_str(), 0);
    return error;
  }
  return TemporaryFile{file.release(),
                       targetHostPath.substr(0, targetHostPath.rfind('/') + 1) + name};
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
  if (int error = openParent(drive_.get(), driveFolder_, fromHostPath, from); error != 0)
    return hostError(error);
  if (int error = openParent(drive_.get(), driveFolder_, toHostPath, to); error != 0)
    return hostError(error);
  if (::renameat(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str()) < 0) {
    return lastHostError();
  }
  return {};
}

HostStatus PosixFileSystem::syncFolder(const std::string& folderHostPath) {
  UniqueFd folder(openUnder(drive_.get(), driveFolder_, folderHostPath, O_RDONLY | O_DIRECTORY));
  if (!folder.valid()) return lastHostError();
  return sync(folder.get());
}

HostStatus PosixFileSystem::remove(const std::string& hostPath) {
  Parent parent;
  if (int error = openParent(drive_.get(), driveFolder_, hostPath, parent); error != 0)
    return hostError(error);
  if (::unlinkat(parent.folder.get(), parent.name.c_str(), 0) < 0) return lastHostError();
  return {};
}

}  // namespace vortim
