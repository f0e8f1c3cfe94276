// The files under drive C, as the channels need them. Abstract so that tests
// can run on in-memory files that fail on demand.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vortim {

// Failures are reported as the operating system's errno value (0: success);
// sorting them into run-time error numbers is the store's job.
using HostError = int;

// Identifies an open file; valid from a successful open to its close.
using FileHandle = int;

enum class FileAccess { Read, Write, ReadWrite };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the existing file at `hostPath`; never creates one. The position
  // starts at 0. On success sets `handle`. ENOENT when the file or one of its
  // folders is missing, ENOTDIR when a folder on the way is a file.
  virtual HostError openExisting(const std::string& hostPath, FileAccess access,
                                 FileHandle& handle) = 0;

  // Creates an empty file with mode 0600 and closes it again. EEXIST when a
  // file is already there; it is then left as it was, mode and content.
  virtual HostError createEmpty(const std::string& hostPath) = 0;

  // True when `hostPath` names an existing folder.
  virtual bool folderExists(const std::string& hostPath) = 0;

  // Reads up to `maxBytes` bytes at the position into `into` and moves the
  // position behind them. `count` 0 with success means the physical end.
  virtual HostError read(FileHandle handle, std::uint8_t* into, std::size_t maxBytes,
                         std::size_t& count) = 0;

  // Writes all `size` bytes at the position, moving it behind what was taken.
  // On a failure `written` says how many bytes the disk took before it (a
  // disk that fills up gives ENOSPC with `written` < `size`).
  virtual HostError write(FileHandle handle, const std::uint8_t* bytes, std::size_t size,
                          std::size_t& written) = 0;

  // Copies up to `maxBytes` bytes from the position of `from` to that of `to`
  // inside the system, without a trip through this process, and moves both
  // positions behind them; `count` 0 with success at the physical end of
  // `from`. ENOSYS where the system cannot: the caller reads and writes.
  virtual HostError copyRange(FileHandle from, FileHandle to, std::size_t maxBytes,
                              std::size_t& count) {
    (void)from, (void)to, (void)maxBytes;
    count = 0;
    return ENOSYS;
  }

  // Cuts the file to `length` bytes; the position is not moved.
  virtual HostError truncate(FileHandle handle, std::uint64_t length) = 0;

  virtual HostError seek(FileHandle handle, std::uint64_t offset) = 0;

  virtual HostError fileSize(FileHandle handle, std::uint64_t& bytes) = 0;

  // Releases the handle, whatever the outcome. Nothing is buffered below this
  // interface, so a close has nothing left to fail on that matters.
  virtual void close(FileHandle handle) = 0;

  // The steps of replacing a file whole, so that a failure or a kill at any
  // moment leaves either the old or the new content under its name.

  // Creates a new empty file beside `targetHostPath`, named "." + its name +
  // "." + six characters (temporaryNameMatches), open for writing. It gets
  // the target's permission bits without set-id bits, or 0600 when there is
  // no target. Sets `handle` and `temporaryPath`.
  virtual HostError createTemporary(const std::string& targetHostPath, FileHandle& handle,
                                    std::string& temporaryPath) = 0;

  // Makes what was written through `handle` durable.
  virtual HostError sync(FileHandle handle) = 0;

  // Renames `fromHostPath` over `toHostPath`, which stands in the same folder.
  virtual HostError rename(const std::string& fromHostPath, const std::string& toHostPath) = 0;

  // Makes the names in the folder durable (after a rename).
  virtual HostError syncFolder(const std::string& folderHostPath) = 0;

  virtual HostError remove(const std::string& hostPath) = 0;
};

// True when `name` (no folder) is a temporary that createTemporary makes for
// a file called `targetName`.
bool temporaryNameMatches(std::string_view name, std::string_view targetName);

// The files beneath one folder that plays drive C, held open: every file is
// reached through that folder, wherever it is moved to meanwhile. Host paths
// name files by `driveFolder`, their text only; one outside it, or one that
// a ".." or a symlink would lead out of, fails with EXDEV (ELOOP where a
// symlink cannot be checked). Only regular files open or are replaced:
// EISDIR for a folder, EPERM for anything else (a FIFO, a device, a socket).
class PosixFileSystem final : public FileSystem {
 public:
  // Holds the folder open as `driveFd` (its own duplicate of it); -1: there
  // is no drive C and every path is missing (ENOENT).
  PosixFileSystem(std::string driveFolder, int driveFd);
  // Holds the folder at `driveFolder`, opened here once.
  explicit PosixFileSystem(std::string driveFolder);
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  ~PosixFileSystem() override;

  HostError openExisting(const std::string& hostPath, FileAccess access,
                         FileHandle& handle) override;
  HostError createEmpty(const std::string& hostPath) override;
  bool folderExists(const std::string& hostPath) override;
  HostError read(FileHandle handle, std::uint8_t* into, std::size_t maxBytes,
                 std::size_t& count) override;
  HostError write(FileHandle handle, const std::uint8_t* bytes, std::size_t size,
                  std::size_t& written) override;
  HostError copyRange(FileHandle from, FileHandle to, std::size_t maxBytes,
                      std::size_t& count) override;
  HostError truncate(FileHandle handle, std::uint64_t length) override;
  HostError seek(FileHandle handle, std::uint64_t offset) override;
  HostError fileSize(FileHandle handle, std::uint64_t& bytes) override;
  void close(FileHandle handle) override;
  HostError createTemporary(const std::string& targetHostPath, FileHandle& handle,
                            std::string& temporaryPath) override;
  HostError sync(FileHandle handle) override;
  HostError rename(const std::string& fromHostPath, const std::string& toHostPath) override;
  HostError syncFolder(const std::string& folderHostPath) override;
  HostError remove(const std::string& hostPath) override;

 private:
  std::string driveFolder_;
  int drive_ = -1;
};

}  // namespace vortim
