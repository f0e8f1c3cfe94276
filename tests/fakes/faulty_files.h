// Failures on demand over any FileSystem, the fake files or the real ones:
// the one way the tests make a file call fail.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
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
  void failCall(FileCall call, int nth, int error) {
    faults_.push_back({call, nth, error, std::nullopt});
  }
  // The `nth` write from now on hands only its first `taken` bytes on,
  // then fails with ENOSPC, as a disk that fills in the middle of it.
  void shortWrite(int nth, std::size_t taken) {
    faults_.push_back({FileCall::Write, nth, ENOSPC, taken});
  }

  // What was asked, in order.
  std::vector<FileCall> calls;

  HostResult<FileHandle> openExisting(const std::string& hostPath, FileAccess access) override {
    if (auto fired = fault(FileCall::OpenExisting)) return hostError(fired->error);
    return below().openExisting(hostPath, access);
  }
  HostStatus createEmpty(const std::string& hostPath) override {
    if (auto fired = fault(FileCall::CreateEmpty)) return hostError(fired->error);
    return below().createEmpty(hostPath);
  }
  HostResult<std::size_t> read(FileHandle handle, std::uint8_t* into,
                               std::size_t maxBytes) override {
    if (auto fired = fault(FileCall::Read)) return hostError(fired->error);
    return below().read(handle, into, maxBytes);
  }
  HostStatus write(FileHandle handle, const std::uint8_t* bytes, std::size_t size) override {
    std::optional<Fault> fired = fault(FileCall::Write);
    if (!fired) return below().write(handle, bytes, size);
    if (fired->taken) {
      HostStatus part = below().write(handle, bytes, std::min(size, *fired->taken));
      if (!part) return part;
    }
    return hostError(fired->error);
  }
  HostResult<std::size_t> copyRange(FileHandle from, FileHandle to, std::size_t maxBytes) override {
    if (auto fired = fault(FileCall::CopyRange)) return hostError(fired->error);
    return below().copyRange(from, to, maxBytes);
  }
  HostStatus truncate(FileHandle handle, std::uint64_t length) override {
    if (auto fired = fault(FileCall::Truncate)) return hostError(fired->error);
    return below().truncate(handle, length);
  }
  HostStatus seek(FileHandle handle, std::uint64_t offset) override {
    if (auto fired = fault(FileCall::Seek)) return hostError(fired->error);
    return below().seek(handle, offset);
  }
  HostResult<std::uint64_t> fileSize(FileHandle handle) override {
    if (auto fired = fault(FileCall::FileSize)) return hostError(fired->error);
    return below().fileSize(handle);
  }
  HostResult<TemporaryFile> createTemporary(const std::string& targetHostPath) override {
    if (auto fired = fault(FileCall::CreateTemporary)) return hostError(fired->error);
    return below().createTemporary(targetHostPath);
  }
  HostStatus takeModeOf(FileHandle handle, const std::string& targetHostPath) override {
    if (auto fired = fault(FileCall::TakeMode)) return hostError(fired->error);
    return below().takeModeOf(handle, targetHostPath);
  }
  HostStatus sync(FileHandle handle) override {
    if (auto fired = fault(FileCall::Sync)) return hostError(fired->error);
    return below().sync(handle);
  }
  HostStatus rename(const std::string& fromHostPath, const std::string& toHostPath) override {
    if (auto fired = fault(FileCall::Rename)) return hostError(fired->error);
    return below().rename(fromHostPath, toHostPath);
  }
  HostStatus syncFolder(const std::string& folderHostPath) override {
    if (auto fired = fault(FileCall::SyncFolder)) return hostError(fired->error);
    return below().syncFolder(folderHostPath);
  }
  HostStatus remove(const std::string& hostPath) override {
    if (auto fired = fault(FileCall::Remove)) return hostError(fired->error);
    return below().remove(hostPath);
  }

 private:
  struct Fault {
    FileCall call;
    int remaining;
    int error;
    std::optional<std::size_t> taken;  // a short write: the bytes handed on
  };

  // Counts the call and gives the fault that fires at it, if any.
  std::optional<Fault> fault(FileCall call) {
    calls.push_back(call);
    std::optional<Fault> fired;
    for (auto it = faults_.begin(); it != faults_.end();) {
      if (it->call == call && --it->remaining == 0) {
        if (!fired) fired = *it;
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
