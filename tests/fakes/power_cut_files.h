// A power cut, modelled over any FileSystem (the fake, or the real one on a
// folder of its own): at the cut, what was written but not synced is lost,
// and so are the creations, renames and removals whose folder was not
// synced since. restart() then leaves on the files below what a disk would
// hold when the power came back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/forwarding_files.h"

namespace vortim {

// What becomes of the name changes that no folder sync made durable. Disks
// and file systems differ: some write them out on their own, in any order
// with the data; the program must hold up either way.
enum class UnsyncedNames {
  Dropped,  // the names are as the last folder sync left them
  Kept,     // the names are as they were at the cut, the data as last synced
};

class PowerCutFileSystem final : public ForwardingFileSystem {
 public:
  explicit PowerCutFileSystem(FileSystem& below) : ForwardingFileSystem(below) {}

  // The power goes just before the `nth` call from now (1: the next one):
  // that call and every one after it does nothing and fails with Io.
  void cutBeforeCall(int nth) { cutAt_ = calls_ + nth; }
  void cutNow() { off_ = true; }
  bool poweredOff() const { return off_; }
  // The calls that reached the wrapper since it was made or restarted.
  int calls() const { return calls_; }
  // The handles opened through the wrapper and not yet closed.
  std::size_t openHandles() const { return handles_.size(); }

  // Cuts the power if it is still on, and brings the files below to what
  // a disk keeps: each file with the content of its last sync (or what it
  // held when the wrapper first saw it), under the names that `names`
  // says. The handles left open are closed, as a reboot does; the power is
  // on again and every file counts as durable.
  void restart(UnsyncedNames names);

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
  HostStatus rename(const std::string& fromHostPath, const std::string& toHostPath) override;
  HostStatus syncFolder(const std::string& folderHostPath) override;
  HostStatus remove(const std::string& hostPath) override;

 private:
  // A file as the disk holds it, whatever names it goes by.
  using Node = int;
  static constexpr Node kNoFile = -1;
  static constexpr Node kNotAFile = -2;  // a folder or worse: never touched

  // Counts the call; false once the power is off.
  bool powered();
  // The node under `hostPath` now, first seen (and taken as durable) now.
  Node track(const std::string& hostPath);
  Node newNode();
  std::optional<std::string> readBelow(const std::string& hostPath);
  void writeBelow(const std::string& hostPath, const std::string& bytes);

  int calls_ = 0;
  std::optional<int> cutAt_;
  bool off_ = false;
  std::vector<std::string> durableData_;      // by node
  std::map<std::string, Node> names_;         // every path touched: its node now
  std::map<std::string, Node> durableNames_;  // and after a cut
  std::map<FileHandle, Node> handles_;        // every handle open below
};

}  // namespace vortim
