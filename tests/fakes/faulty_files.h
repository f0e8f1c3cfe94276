// Failures on demand over any FileSystem, so that a fault sweep runs over
// the real files as well as the fake ones.
#pragma once

#include <optional>
#include <vector>

#include "fakes/fake_files.h"
#include "fakes/forwarding_files.h"

namespace vortim {

class FaultyFileSystem final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  // The `nth` call of kind `call` from now on (1: the next one) fails with
  // the system's number `error` and does nothing.
  void failCall(FileCall call, int nth, int error) { faults_.push_back({call, nth, error}); }

  // What was asked, in order.
  std::vector<FileCall> calls;

  HostResult<FileHandle> openExisting(const std::string& hostPath, FileAccess access) override {
    if (auto error = fault(FileCall::OpenExisting)) return hostError(*error);
    return below().openExisting(hostPath, access);
  }
  HostStatus createEmpty(const std::string& hostPath) override {
    if (auto error = fault(FileCall::CreateEmpty)) return hostError(*error);
    return below().createEmpty(hostPath);
  }
  HostResult<std::size_t> read(FileHandle handle, std::uint8_t* into,
                               std::size_t maxBytes) override {
    if (auto error = fault(FileCall::Read)) return hostError(*error);
    return below().read(handle, into, maxBytes);
  }
  HostStatus write(FileHandle handle, const std::uint8_t* bytes, std::size_t size) override {
    if (auto error = fault(FileCall::Write)) return hostError(*error);
    return below().write(handle, bytes, size);
  }
  HostResult<std::size_t> copyRange(FileHandle from, FileHandle to, std::size_t maxBytes) override {
    if (auto error = fault(FileCall::CopyRange)) return hostError(*error);
    return below().copyRange(from, to, maxBytes);
  }
  HostStatus truncate(FileHandle handle, std::uint64_t length) override {
    if (auto error = fault(FileCall::Truncate)) return hostError(*error);
    return below().truncate(handle, length);
  }
  HostStatus seek(FileHandle handle, std::uint64_t offset) override {
    if (auto error = fault(FileCall::Seek)) return hostError(*error);
    return below().seek(handle, offset);
  }
  HostResult<std::uint64_t> fileSize(FileHandle handle) override {
    if (auto error = fault(FileCall::FileSize)) return hostError(*error);
    return below().fileSize(handle);
  }
  HostResult<TemporaryFile> createTemporary(const std::string& targetHostPath) override {
    if (auto error = fault(FileCall::CreateTemporary)) return hostError(*error);
    return below().createTemporary(targetHostPath);
  }
  HostStatus sync(FileHandle handle) override {
    if (auto error = fault(FileCall::Sync)) return hostError(*error);
    return below().sync(handle);
  }
  HostStatus rename(const std::string& fromHostPath, const std::string& toHostPath) override {
    if (auto error = fault(FileCall::Rename)) return hostError(*error);
    return below().rename(fromHostPath, toHostPath);
  }
  HostStatus syncFolder(const std::string& folderHostPath) override {
    if (auto error = fault(FileCall::SyncFolder)) return hostError(*error);
    return below().syncFolder(folderHostPath);
  }
  HostStatus remove(const std::string& hostPath) override {
    if (auto error = fault(FileCall::Remove)) return hostError(*error);
    return below().remove(hostPath);
  }

 private:
  struct Fault {
    FileCall call;
    int remaining;
    int error;
  };

  // Counts the call and gives the number it fails with, if any.
  std::optional<int> fault(FileCall call) {
    calls.push_back(call);
    std::optional<int> fired;
    for (auto it = faults_.begin(); it != faults_.end();) {
      if (it->call == call && --it->remaining == 0) {
        if (!fired) fired = it->error;
        it = faults_.erase(it);
      } else {
        ++it;
      }
    }
    return fired;
  }

  std::vector<Fault> faults_;
};

}  // namespace vortim
