/*
 * Forwards file operations to a lower file system while keeping a second record of what a disk
 * would hold after a cut. Operations that name a file call track() before acting below, so its
 * earlier state is captured while it still stands. Afterwards sync() refreshes a node's durable
 * content and syncFolder() the durable names, two separate steps, as on a disk. restart() then
 * rewrites the files below from that record. The helpers go straight to below(), so their own
 * reads and writes are neither counted nor cut.
 */
#include "fakes/power_cut_files.h"

#include <cerrno>

#include "host/files/file_replacement.h"

namespace vortim {

namespace {

HostError powerOff() { return hostError(EIO, "the power is off"); }

}  // namespace

bool PowerCutFileSystem::powered() {
  ++calls_;
  // The count goes up first: with 3 calls made, cutBeforeCall(1) sets 4, and the next call is the
  // one that fails.
  if (cutAt_ && calls_ >= *cutAt_) off_ = true;
  return !off_;
}

// The durable content starts empty, so a file created but never synced comes back with no bytes.
// The node is its index in durableData_.
PowerCutFileSystem::Node PowerCutFileSystem::newNode() {
  durableData_.emplace_back();
  return static_cast<Node>(durableData_.size() - 1);
}

std::optional<std::string> PowerCutFileSystem::readBelow(const std::string& hostPath) {
  HostResult<FileHandle> opened = below().openExisting(hostPath, FileAccess::Read);
  if (!opened) return std::nullopt;
  std::string bytes;
  std::uint8_t block[8192];
  for (;;) {
    HostResult<std::size_t> count = below().read(*opened, block, sizeof block);
    if (!count || *count == 0) break;
    bytes.append(reinterpret_cast<const char*>(block), *count);
  }
  below().close(*opened);
  return bytes;
}

void PowerCutFileSystem::writeBelow(const std::string& hostPath, const std::string& bytes) {
  (void)below().createEmpty(hostPath);
  HostResult<FileHandle> opened = below().openExisting(hostPath, FileAccess::Write);
  if (!opened) return;
  (void)below().truncate(*opened, 0);
  (void)below().write(*opened, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  (void)below().sync(*opened);
  below().close(*opened);
}

// Must run before the operation changes the path, since the first sight fixes what a cut goes back
// to; later calls return the node known by then.
PowerCutFileSystem::Node PowerCutFileSystem::track(const std::string& hostPath) {
  if (auto known = names_.find(hostPath); known != names_.end()) return known->second;
  Node node = kNoFile;
  HostResult<FileHandle> opened = below().openExisting(hostPath, FileAccess::Read);
  if (opened) {
    below().close(*opened);
    node = newNode();
    durableData_[static_cast<std::size_t>(node)] = readBelow(hostPath).value_or("");
  } else if (!opened.failedWith(HostErrorKind::NotFound) &&
             !opened.failedWith(HostErrorKind::NotAFolder)) {
    // It may exist but could not be opened as a file, so restart() leaves it alone.
    node = kNotAFile;
  }
  names_[hostPath] = node;
  durableNames_[hostPath] = node;
  return node;
}

void PowerCutFileSystem::restart(UnsyncedNames names) {
  off_ = true;
  // Closed directly below, because close() does nothing while the power is off.
  for (const auto& [handle, node] : handles_) below().close(handle);
  for (const auto& [path, nodeNow] : names_) {
    // Every path in names_ has an entry in durableNames_ too, so this lookup adds none.
    Node node = names == UnsyncedNames::Kept ? nodeNow : durableNames_[path];
    if (node == kNotAFile) continue;
    std::optional<std::string> now = readBelow(path);
    if (node == kNoFile) {
      if (now) (void)below().remove(path);
      continue;
    }
    const std::string& kept = durableData_[static_cast<std::size_t>(node)];
    // A missing file differs from any content, even an empty one, so it is made again. Content
    // comes from durableData_, not from other files below, so the order of the paths does not
    // matter.
    if (now != kept) writeBelow(path, kept);
  }
  calls_ = 0;
  cutAt_.reset();
  off_ = false;
  // Nodes index this vector, so the maps that hold them are emptied along with it.
  durableData_.clear();
  names_.clear();
  durableNames_.clear();
  handles_.clear();
}

HostResult<FileHandle> PowerCutFileSystem::openExisting(const std::string& hostPath,
                                                        FileAccess access) {
  if (!powered()) return powerOff();
  Node node = track(hostPath);
  HostResult<FileHandle> opened = below().openExisting(hostPath, access);
  if (opened) handles_[*opened] = node;
  return opened;
}

HostStatus PowerCutFileSystem::createEmpty(const std::string& hostPath) {
  if (!powered()) return powerOff();
  track(hostPath);
  HostStatus created = below().createEmpty(hostPath);
  // Only the present name changes. Until syncFolder() the durable one still says what track()
  // found, so a restart with Dropped undoes the creation.
  if (created) names_[hostPath] = newNode();
  return created;
}

bool PowerCutFileSystem::folderExists(const std::string& hostPath) {
  // A bool has no room for an error, so a cut looks like a missing folder.
  if (!powered()) return false;
  return below().folderExists(hostPath);
}

HostResult<std::size_t> PowerCutFileSystem::read(FileHandle handle, std::uint8_t* into,
                                                 std::size_t maxBytes) {
  if (!powered()) return powerOff();
  return below().read(handle, into, maxBytes);
}

HostStatus PowerCutFileSystem::write(FileHandle handle, const std::uint8_t* bytes,
                                     std::size_t size) {
  if (!powered()) return powerOff();
  // Nothing is noted here: the new bytes count as lost until sync() reads them back.
  return below().write(handle, bytes, size);
}

HostResult<std::size_t> PowerCutFileSystem::copyRange(FileHandle from, FileHandle to,
                                                      std::size_t maxBytes) {
  if (!powered()) return powerOff();
  return below().copyRange(from, to, maxBytes);
}

HostStatus PowerCutFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  if (!powered()) return powerOff();
  return below().truncate(handle, length);
}

HostStatus PowerCutFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  if (!powered()) return powerOff();
  return below().seek(handle, offset);
}

HostResult<std::uint64_t> PowerCutFileSystem::fileSize(FileHandle handle) {
  if (!powered()) return powerOff();
  return below().fileSize(handle);
}

void PowerCutFileSystem::close(FileHandle handle) {
  // With the power off, the handle stays open below until the restart.
  if (!powered()) return;
  handles_.erase(handle);
  below().close(handle);
}

HostResult<TemporaryFile> PowerCutFileSystem::createTemporary(const std::string& targetHostPath) {
  if (!powered()) return powerOff();
  track(targetHostPath);
  HostResult<TemporaryFile> made = below().createTemporary(targetHostPath);
  if (made) {
    Node node = newNode();
    names_[made->path] = node;
    // The new path has not been through track(), so its durable state is set here; an entry
    // already there stays, as no folder sync has changed it.
    durableNames_.try_emplace(made->path, kNoFile);
    handles_[made->handle] = node;
  }
  return made;
}

// Modes are not modelled: a cut leaves them as they are.
HostStatus PowerCutFileSystem::takeModeOf(FileHandle handle, const std::string& targetHostPath) {
  if (!powered()) return powerOff();
  return below().takeModeOf(handle, targetHostPath);
}

HostStatus PowerCutFileSystem::sync(FileHandle handle) {
  if (!powered()) return powerOff();
  HostStatus synced = below().sync(handle);
  auto open = handles_.find(handle);
  // Negative nodes stand for no file and have no slot in durableData_.
  if (!synced || open == handles_.end() || open->second < 0) return synced;
  // The content is read back by path, so the node's present name is looked up, which may differ
  // from the one it was opened under after a rename.
  for (const auto& [path, node] : names_) {
    if (node != open->second) continue;
    if (std::optional<std::string> bytes = readBelow(path)) {
      durableData_[static_cast<std::size_t>(node)] = std::move(*bytes);
    }
    break;
  }
  return synced;
}

HostStatus PowerCutFileSystem::rename(const std::string& fromHostPath,
                                      const std::string& toHostPath) {
  if (!powered()) return powerOff();
  Node moved = track(fromHostPath);
  track(toHostPath);
  HostStatus renamed = below().rename(fromHostPath, toHostPath);
  if (renamed) {
    // The node moves with its content record. If a temporary was written but not synced, its
    // record is still empty, so a restart with Kept leaves the target empty; with Dropped the
    // target gets its former content back.
    names_[toHostPath] = moved;
    names_[fromHostPath] = kNoFile;
  }
  return renamed;
}

HostStatus PowerCutFileSystem::syncFolder(const std::string& folderHostPath) {
  if (!powered()) return powerOff();
  HostStatus synced = below().syncFolder(folderHostPath);
  if (!synced) return synced;
  for (const auto& [path, node] : names_) {
    // Only names directly in this folder become durable, removals included. After a rename between
    // folders with just the target's synced, a restart with Dropped leaves the file under both
    // names.
    if (folderOf(path) == folderHostPath) durableNames_[path] = node;
  }
  return synced;
}

HostStatus PowerCutFileSystem::remove(const std::string& hostPath) {
  if (!powered()) return powerOff();
  track(hostPath);
  HostStatus removed = below().remove(hostPath);
  // The durable name keeps its node, so without a folder sync a restart with Dropped brings the
  // file back as last synced.
  if (removed) names_[hostPath] = kNoFile;
  return removed;
}

}  // namespace vortim
