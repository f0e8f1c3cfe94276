// The files under drive C, as the channels need them. Abstract so that tests
// can run on in-memory files that fail on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/descriptors/result.h"
#include "host/descriptors/unique_fd.h"

namespace vortim {

// Identifies an open file; valid from a successful open to its close.
using FileHandle = int;

enum class FileAccess { Read, Write, ReadWrite };

// A new file made beside the one it is to replace.
struct TemporaryFile {
  FileHandle handle = -1;
  std::string path;
};

// The bytes a writer writes between two startWriteBack hints.
inline constexpr std::uint64_t kWriteBackStep = 8u << 20;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the existing file at `hostPath`; never creates one. The position
  // starts at 0. NotFound when the file or one of its folders is missing,
  // NotAFolder when a folder on the way is a file.
  virtual HostResult<FileHandle> openExisting(const std::string& hostPath, FileAccess access) = 0;

  // Creates an empty file with mode 0600 and closes it again. Exists when a
  // file is already there; it is then left as it was, mode and content.
  virtual HostStatus createEmpty(const std::string& hostPath) = 0;

  // True when `hostPath` names an existing folder.
  virtual bool folderExists(const std::string& hostPath) = 0;

  // Reads up to `maxBytes` bytes at the position into `into` and moves the
  // position behind them: the count, 0 at the physical end.
  virtual HostResult<std::size_t> read(FileHandle handle, std::uint8_t* into,
                                       std::size_t maxBytes) = 0;

  // Writes all `size` bytes at the position and moves it behind them. On a
  // failure the file may have taken some of them (a disk that fills up gives
  // NoSpace after a part).
  virtual HostStatus write(FileHandle handle, const std::uint8_t* bytes, std::size_t size) = 0;

  // Copies up to `maxBytes` bytes from the position of `from` to that of `to`
  // inside the system, without a trip through this process, and moves both
  // positions behind them: the count, 0 at the physical end of `from`.
  // Unsupported where the system cannot: the caller reads and writes.
  virtual HostResult<std::size_t> copyRange(FileHandle from, FileHandle to, std::size_t maxBytes) {
    (void)from, (void)to, (void)maxBytes;
    return hostError(HostErrorKind::Unsupported);
  }

  // Cuts the file to `length` bytes; the position is not moved.
  virtual HostStatus truncate(FileHandle handle, std::uint64_t length) = 0;

  virtual HostStatus seek(FileHandle handle, std::uint64_t offset) = 0;

  virtual HostResult<std::uint64_t> fileSize(FileHandle handle) = 0;

  // Releases the handle, whatever the outcome. Nothing is buffered below this
  // interface, so a close has nothing left to fail on that matters.
  virtual void close(FileHandle handle) = 0;

  // The steps of replacing a file whole, so that a failure, a kill or a
  // power cut at any moment leaves either the old or the new content under
  // its name. FileReplacement (host/file_replacement.h) puts them together.

  // Creates a new empty file beside `targetHostPath`, named "." + its name +
  // "." + six characters (temporaryNameMatches), open for reading and writing
  // (the sort reads its runs back). It gets the target's permission bits
  // without set-id bits, or 0600 when there is no target.
  virtual HostResult<TemporaryFile> createTemporary(const std::string& targetHostPath) = 0;

  // Gives the file open as `handle` the permission bits that createTemporary
  // would give a temporary for `targetHostPath`: the target's without set-id
  // bits, or 0600 when there is no target.
  virtual HostStatus takeModeOf(FileHandle handle, const std::string& targetHostPath) = 0;

  // Makes what was written through `handle` durable.
  virtual HostStatus sync(FileHandle handle) = 0;

  // Sets the disk going on what was written through `handle` so far,
  // without waiting for it, so that a later sync has less left to wait for.
  // Only a hint: it changes nothing that a reader sees or that a power cut
  // keeps, and the sync reports what fails. A file system that writes
  // nothing behind the caller's back has nothing to do.
  virtual void startWriteBack(FileHandle /*handle*/) {}

  // Renames `fromHostPath` over `toHostPath`, which stands in the same folder.
  virtual HostStatus rename(const std::string& fromHostPath, const std::string& toHostPath) = 0;

  // Makes the names in the folder durable (after a rename or a create).
  virtual HostStatus syncFolder(const std::string& folderHostPath) = 0;

  virtual HostStatus remove(const std::string& hostPath) = 0;
};

// True when `name` (no folder) is a temporary that createTemporary makes for
// a file called `targetName`.
bool temporaryNameMatches(std::string_view name, std::string_view targetName);

// The files beneath one folder that plays drive C, held open: every file is
// reached through that folder, wherever it is moved to meanwhile. Host paths
// name files by `driveFolder`, their text only; one outside it, or one that
// a ".." or a symlink would lead out of (or any symlink, where the kernel
// cannot check where it leads), fails with OutsideFolder.
// Only regular files open or are replaced: a folder, a FIFO, a device or a
// socket is Denied.
class PosixFileSystem final : public FileSystem {
 public:
  // Holds the folder open as `driveFd` (its own duplicate of it); -1: there
  // is no drive C and every path is missing (NotFound).
  PosixFileSystem(std::string driveFolder, int driveFd);
  // Holds the folder at `driveFolder`, opened here once.
  explicit PosixFileSystem(std::string driveFolder);
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  HostResult<FileHandle> openExisting(const std::string& hostPath, FileAccess access) override;
  HostStatus createEmpty(const std::string& hostPath) override;
  bool folderExists(const std::string& hostPath) override;
  HostResult<std::size_t> read(FileHandle handle, std::uint8_t* into,
                               std::size_t maxBytes) override;
  HostStatus write(FileHandle handle, const std::uint8_t* bytes, std::size_t size) override;
  HostResult<std::size_t> copyRange(FileHandle from, FileHandle to, std::size_t maxBytes) override;
  HostStatus truncate(FileHandle handle, std::uint64_t length) override;
  HostStatus seek(FileHandle handle, std::uint64_t offset) override;
  HostResult<std::uint64_t> fileSize(FileHandle handle) override;
  void close(FileHandle handle) override;
  HostResult<TemporaryFile> createTemporary(const std::string& targetHostPath) override;
  HostStatus takeModeOf(FileHandle handle, const std::string& targetHostPath) override;
  HostStatus sync(FileHandle handle) override;
  void startWriteBack(FileHandle handle) override;
  HostStatus rename(const std::string& fromHostPath, const std::string& toHostPath) override;
  HostStatus syncFolder(const std::string& folderHostPath) override;
  HostStatus remove(const std::string& hostPath) override;

 private:
  std::string driveFolder_;
  UniqueFd drive_;
};

}  // namespace vortim
