// In-memory files and folders, with every call they are asked counted. A
// call fails on demand through FaultyFileSystem (faulty_files.h) over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/files/files.h"

namespace vortim {

enum class FileCall {
  OpenExisting,
  CreateEmpty,
  Read,
  Write,
  Truncate,
  Seek,
  FileSize,
  CreateTemporary,
  TakeMode,
  Sync,
  Rename,
  SyncFolder,
  Remove,
  CopyRange,  // only FaultyFileSystem counts it: the fake copies nothing itself
};

class FakeFileSystem final : public FileSystem {
 public:
  struct File {
    std::string bytes;
    unsigned mode = 0644;
  };

  // Folders by host path; adding one adds its parents.
  void addFolder(const std::string& path);
  // Puts a file (its folder is added too).
  void setFile(const std::string& path, std::string bytes, unsigned mode = 0644);
  bool hasFile(const std::string& path) const { return files_.count(path) != 0; }
  // The bytes of the file; empty when there is none.
  std::string contents(const std::string& path) const;
  unsigned mode(const std::string& path) const;
  // The paths of every file, in order.
  std::vector<std::string> filePaths() const;

  // Total bytes that all files together may hold; writes beyond it are short.
  std::optional<std::size_t> diskCapacity;

  // Runs at every call, before it is carried out (to look at the program
  // in the middle of a file pass).
  std::function<void(FileCall)> onCall;

  // What was asked, in order, and how many handles are still open.
  std::vector<FileCall> calls;
  std::size_t openHandles() const { return handles_.size(); }
  // The hints to start writing back, with the path of each (kept apart
  // from `calls`: a hint changes nothing the files hold).
  std::vector<std::string> writeBacksStarted;

  HostResult<FileHandle> openExisting(const std::string& hostPath, FileAccess access) override;
  HostStatus createEmpty(const std::string& hostPath) override;
  bool folderExists(const std::string& hostPath) override;
  HostResult<std::size_t> read(FileHandle handle, std::uint8_t* into,
                               std::size_t maxBytes) override;
  HostStatus write(FileHandle handle, const std::uint8_t* bytes, std::size_t size) override;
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
  struct Open {
    std::string path;
    FileAccess access;
    std::uint64_t position = 0;
  };

  // Counts the call and tells onCall of it.
  void note(FileCall call);
  // ENOENT or ENOTDIR when the folder of `path` is missing, else 0.
  int folderProblem(const std::string& path) const;
  std::size_t bytesStored() const;

  std::set<std::string> folders_{"/"};
  std::map<std::string, File> files_;
  std::map<FileHandle, Open> handles_;
  FileHandle nextHandle_ = 3;
  int nextTemporary_ = 0;
};

}  // namespace vortim
