// A FileSystem that hands every call to another one: the base of the test
// wrappers that change a few calls and keep the rest.
#pragma once

#include "host/files/files.h"

namespace vortim {

// Keeps no state but the reference, so wrappers can be stacked: SweptDrive puts a FaultyFileSystem
// over a PowerCutFileSystem, and a call failed through failCall never reaches the power-cut model.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& below) : below_(below) {}

  // The handle comes back unchanged, so the same handle is good on the wrapper and on the files
  // below.
  HostResult<FileHandle> openExisting(const std::string& hostPath, FileAccess access) override {
    return below_.openExisting(hostPath, access);
  }
  HostStatus createEmpty(const std::string& hostPath) override {
    return below_.createEmpty(hostPath);
  }
  bool folderExists(const std::string& hostPath) override { return below_.folderExists(hostPath); }
  HostResult<std::size_t> read(FileHandle handle, std::uint8_t* into,
                               std::size_t maxBytes) override {
    return below_.read(handle, into, maxBytes);
  }
  HostStatus write(FileHandle handle, const std::uint8_t* bytes, std::size_t size) override {
    return below_.write(handle, bytes, size);
  }
  // FakeFileSystem has no override of this one, so the base class has a body of its own. Without
  // the forwarding here, a wrapper would run that body and pass by the copyRange of the files
  // below.
  HostResult<std::size_t> copyRange(FileHandle from, FileHandle to, std::size_t maxBytes) override {
    return below_.copyRange(from, to, maxBytes);
  }
  HostStatus truncate(FileHandle handle, std::uint64_t length) override {
    return below_.truncate(handle, length);
  }
  HostStatus seek(FileHandle handle, std::uint64_t offset) override {
    return below_.seek(handle, offset);
  }
  HostResult<std::uint64_t> fileSize(FileHandle handle) override { return below_.fileSize(handle); }
  // FaultyFileSystem does not override this, so a close goes through whatever faults are armed and
  // is not in its `calls`.
  void close(FileHandle handle) override { below_.close(handle); }
  HostResult<TemporaryFile> createTemporary(const std::string& targetHostPath) override {
    return below_.createTemporary(targetHostPath);
  }
  HostStatus takeModeOf(FileHandle handle, const std::string& targetHostPath) override {
    return below_.takeModeOf(handle, targetHostPath);
  }
  HostStatus sync(FileHandle handle) override { return below_.sync(handle); }
  void startWriteBack(FileHandle handle) override { below_.startWriteBack(handle); }
  HostStatus rename(const std::string& fromHostPath, const std::string& toHostPath) override {
    return below_.rename(fromHostPath, toHostPath);
  }
  HostStatus syncFolder(const std::string& folderHostPath) override {
    return below_.syncFolder(folderHostPath);
  }
  HostStatus remove(const std::string& hostPath) override { return below_.remove(hostPath); }

 protected:
  FileSystem& below() { return below_; }

 private:
  // Not owned: the files below must outlive the wrapper, as in FakeMachine, where `files` is
  // declared before `faults` and so destroyed after it.
  FileSystem& below_;
};

}  // namespace vortim
