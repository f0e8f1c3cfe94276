/*
 * Carries out file operations with POSIX calls. Methods returning HostError give 0 or the errno
 * value and hand over handles, counts and sizes through reference parameters. A handle is a plain
 * file descriptor that the caller must give back to close(). createTemporary, write, sync, rename
 * and syncFolder can be chained to replace a file, so that the new content is complete under
 * another name before it takes the target's place.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/files.h"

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

}  // namespace

HostError PosixFileSystem::openExisting(const std::string& hostPath, FileAccess access,
                                        FileHandle& handle) {
  int fd;
  do {
    fd = ::open(hostPath.c_str(), flagsFor(access) | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // A folder opens for reading on Linux; as a data file it is refused.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  // Set only on success, so after an error the caller's handle is as it was.
  handle = fd;
  return 0;
}

HostError PosixFileSystem::createEmpty(const std::string& hostPath) {
  // O_EXCL: an existing file must keep its content and its mode.
  int fd;
  do {
    fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool PosixFileSystem::folderExists(const std::string& hostPath) {
  struct stat info;
  // stat follows symlinks, so a link to a folder counts; a failure to look, missing rights
  // included, reads as false.
  return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

HostError PosixFileSystem::read(FileHandle handle, std::uint8_t* into, std::size_t maxBytes,
                                std::size_t& count) {
  count = 0;
  while (true) {
    ssize_t n = ::read(handle, into, maxBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A count of 0 with result 0 means end of file when maxBytes is not 0; a short read is passed
    // on as it is.
    count = static_cast<std::size_t>(n);
    return 0;
  }
}

HostError PosixFileSystem::write(FileHandle handle, const std::uint8_t* bytes, std::size_t size,
                                 std::size_t& written) {
  written = 0;
  // After an error, written still tells how much went out: with 100 bytes asked, 60 accepted and
  // then a failure, it is 60.
  while (written < size) {
    ssize_t n = ::write(handle, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes nothing and reports nothing: the disk is full.
    if (n == 0) return ENOSPC;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

HostError PosixFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  int result;
  do {
    result = ::ftruncate(handle, static_cast<off_t>(length));
  } while (result < 0 && errno == EINTR);
  return result < 0 ? errno : 0;
}

HostError PosixFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

HostError PosixFileSystem::fileSize(FileHandle handle, std::uint64_t& bytes) {
  struct stat info;
  if (::fstat(handle, &info) < 0) return errno;
  bytes = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

void PosixFileSystem::close(FileHandle handle) { ::close(handle); }

HostError PosixFileSystem::createTemporary(const std::string& targetHostPath, FileHandle& handle,
                                           std::string& temporaryPath) {
  std::size_t slash = targetHostPath.rfind('/');
  // For /a/b.txt the slash is at 2, folder is /a/ and path becomes /a/.b.txt.XXXXXX. Staying in
  // the target's folder lets a later rename stay within one file system.
  std::string folder = slash == std::string::npos ? "" : targetHostPath.substr(0, slash + 1);
  std::string name = targetHostPath.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string path = folder + "." + name + ".XXXXXX";
  // Replaces the six X in path itself with a unique ending, so path names the real file from here
  // on.
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  mode_t mode = 0600;
  struct stat target;
  // An existing regular target passes on its permission bits, say 0644; otherwise mode stays 0600.
  // The mask drops the set-user-ID, set-group-ID and sticky bits.
  if (::stat(targetHostPath.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    mode = target.st_mode & 0777;
  }
  if (::fchmod(fd, mode) != 0) {
    HostError error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  }
  handle = fd;
  temporaryPath = path;
  return 0;
}

HostError PosixFileSystem::sync(FileHandle handle) {
  int result;
  do {
    result = ::fsync(handle);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? errno : 0;
}

HostError PosixFileSystem::rename(const std::string& fromHostPath, const std::string& toHostPath) {
  return ::rename(fromHostPath.c_str(), toHostPath.c_str()) < 0 ? errno : 0;
}

HostError PosixFileSystem::syncFolder(const std::string& folderHostPath) {
  // Syncing the folder itself makes a rename in it durable; syncing the file alone does not cover
  // its directory entry.
  int fd = ::open(folderHostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  HostError error = sync(fd);
  ::close(fd);
  return error;
}

HostError PosixFileSystem::remove(const std::string& hostPath) {
  return ::unlink(hostPath.c_str()) < 0 ? errno : 0;
}

}  // namespace vortim
