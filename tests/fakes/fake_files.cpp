/*
 * Keeps a file system in memory: files_ maps a path to bytes and mode, folders_ holds the folder
 * paths, and handles_ maps an open handle to a path, an access and a position. Operations find the
 * file through the handle's path, so a rename has to update the handles as well. Failures come
 * back as errno values. Operations that call note do so before their checks, so failed calls are
 * recorded too and an onCall hook runs before the operation looks at the files.
 */
#include "fakes/fake_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vortim {

namespace {

// "/a/b" gives "/a"; "/a" and a bare "a" both give "/".
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void FakeFileSystem::addFolder(const std::string& path) {
  // Walks upwards and stops at the first folder already present, whose parents were added along
  // with it. "/" is its own parent, so it ends the walk too.
  for (std::string folder = path; folders_.insert(folder).second && folder != "/";) {
    folder = parentOf(folder);
  }
}

void FakeFileSystem::setFile(const std::string& path, std::string bytes, unsigned mode) {
  addFolder(parentOf(path));
  files_[path] = File{std::move(bytes), mode};
}

std::string FakeFileSystem::contents(const std::string& path) const {
  auto it = files_.find(path);
  // A missing file looks the same as an empty one here.
  return it == files_.end() ? std::string() : it->second.bytes;
}

unsigned FakeFileSystem::mode(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? 0 : it->second.mode;
}

std::vector<std::string> FakeFileSystem::filePaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, file] : files_) paths.push_back(path);
  return paths;
}

void FakeFileSystem::note(FileCall call) {
  // Recorded before the hook runs, so the hook finds its own call last in the list.
  calls.push_back(call);
  if (onCall) onCall(call);
}

int FakeFileSystem::folderProblem(const std::string& path) const {
  std::string folder = parentOf(path);
  if (folders_.count(folder)) return 0;
  // A file among the ancestors gives ENOTDIR, otherwise ENOENT: with a file "/c/a", the path
  // "/c/a/b" gives ENOTDIR, while "/c/x/b" without a folder "/c/x" gives ENOENT.
  for (std::string up = folder; up != "/"; up = parentOf(up)) {
    if (files_.count(up)) return ENOTDIR;
  }
  return ENOENT;
}

std::size_t FakeFileSystem::bytesStored() const {
  std::size_t total = 0;
  for (const auto& [path, file] : files_) total += file.bytes.size();
  return total;
}

HostResult<FileHandle> FakeFileSystem::openExisting(const std::string& hostPath,
                                                    FileAccess access) {
  note(FileCall::OpenExisting);
  if (int problem = folderProblem(hostPath)) return hostError(problem);
  if (folders_.count(hostPath)) return hostError(EISDIR);
  auto it = files_.find(hostPath);
  if (it == files_.end()) return hostError(ENOENT);
  // Only the owner bits count, and ReadWrite must pass both tests: mode 0444 opens for Read but
  // not for ReadWrite. Later calls check the handle's access, not the mode.
  if (access != FileAccess::Read && (it->second.mode & 0200) == 0) return hostError(EACCES);
  if (access != FileAccess::Write && (it->second.mode & 0400) == 0) return hostError(EACCES);
  FileHandle handle = nextHandle_++;
  handles_[handle] = Open{hostPath, access, 0};
  return handle;
}

HostStatus FakeFileSystem::createEmpty(const std::string& hostPath) {
  note(FileCall::CreateEmpty);
  if (int problem = folderProblem(hostPath)) return hostError(problem);
  if (files_.count(hostPath) || folders_.count(hostPath)) return hostError(EEXIST);
  files_[hostPath] = File{std::string(), 0600};
  return {};
}

bool FakeFileSystem::folderExists(const std::string& hostPath) {
  return folders_.count(hostPath) != 0;
}

HostResult<std::size_t> FakeFileSystem::read(FileHandle handle, std::uint8_t* into,
                                             std::size_t maxBytes) {
  note(FileCall::Read);
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.access == FileAccess::Write) return hostError(EBADF);
  const std::string& bytes = files_[it->second.path].bytes;
  std::size_t count = 0;
  // A seek may have gone past the end; the read then returns 0 bytes, and the subtraction below
  // cannot wrap.
  if (it->second.position < bytes.size()) {
    count = std::min<std::size_t>(maxBytes, bytes.size() - it->second.position);
    std::memcpy(into, bytes.data() + it->second.position, count);
    it->second.position += count;
  }
  return count;
}

HostStatus FakeFileSystem::write(FileHandle handle, const std::uint8_t* bytes, std::size_t size) {
  note(FileCall::Write);
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.access == FileAccess::Read) return hostError(EBADF);
  std::string& file = files_[it->second.path].bytes;
  std::size_t take = size;
  if (diskCapacity) {
    std::size_t end = it->second.position + take;
    // Only bytes beyond the present end need room, so overwriting works on a full disk. With
    // capacity 10, 8 bytes stored and a 4-byte file, writing 6 bytes at position 2 grows it by 4
    // with room for 2, so 4 bytes are taken.
    std::size_t growth = end > file.size() ? end - file.size() : 0;
    // setFile ignores the capacity, so more may be stored than fits; room is then 0 instead of
    // wrapping.
    std::size_t room = *diskCapacity > bytesStored() ? *diskCapacity - bytesStored() : 0;
    if (growth > room) take -= growth - room;
  }
  // Fills the gap left by a seek past the end with zeros; replace would throw on a position beyond
  // the size.
  if (file.size() < it->second.position) file.resize(it->second.position, '\0');
  // Overwrites what exists and appends the rest: "xy" at position 3 of "abcd" replaces one byte
  // and gives "abcxy".
  file.replace(it->second.position, std::min<std::size_t>(take, file.size() - it->second.position),
               reinterpret_cast<const char*>(bytes), take);
  it->second.position += take;
  // The part that fitted stays in the file and the position has moved past it, as with a short
  // write.
  if (take < size) return hostError(ENOSPC);
  return {};
}

HostStatus FakeFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  note(FileCall::Truncate);
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.access == FileAccess::Read) return hostError(EBADF);
  // Cuts or extends with zeros. Positions stay put, so a later write beyond the new end fills the
  // gap first.
  files_[it->second.path].bytes.resize(length, '\0');
  return {};
}

HostStatus FakeFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  note(FileCall::Seek);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return hostError(EBADF);
  it->second.position = offset;
  return {};
}

HostResult<std::uint64_t> FakeFileSystem::fileSize(FileHandle handle) {
  note(FileCall::FileSize);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return hostError(EBADF);
  return static_cast<std::uint64_t>(files_[it->second.path].bytes.size());
}

// An unknown handle is ignored, and closing leaves no entry in calls.
void FakeFileSystem::close(FileHandle handle) { handles_.erase(handle); }

HostResult<TemporaryFile> FakeFileSystem::createTemporary(const std::string& targetHostPath) {
  note(FileCall::CreateTemporary);
  if (int problem = folderProblem(targetHostPath)) return hostError(problem);
  std::string folder = parentOf(targetHostPath);
  std::string name = targetHostPath.substr(targetHostPath.rfind('/') + 1);
  std::string unique = std::to_string(++nextTemporary_);
  // Pads to six digits, so number 1 for "/c/data" gives "/c/.data.000001"; longer numbers stay
  // whole.
  unique.insert(0, 6 - std::min<std::size_t>(6, unique.size()), '0');
  std::string path = folder + "/." + name + "." + unique;
  auto target = files_.find(targetHostPath);
  // Starts with the target's permission bits, or 0600 when there is no target. The handle is
  // ReadWrite even if those bits forbid writing.
  files_[path] = File{std::string(), target == files_.end() ? 0600u : target->second.mode & 0777};
  FileHandle handle = nextHandle_++;
  handles_[handle] = Open{path, FileAccess::ReadWrite, 0};
  return TemporaryFile{handle, path};
}

HostStatus FakeFileSystem::takeModeOf(FileHandle handle, const std::string& targetHostPath) {
  note(FileCall::TakeMode);
  auto open = handles_.find(handle);
  if (open == handles_.end()) return hostError(EBADF);
  auto target = files_.find(targetHostPath);
  // Looks the target up again, so a mode changed since createTemporary is picked up.
  files_[open->second.path].mode = target == files_.end() ? 0600u : target->second.mode & 0777;
  return {};
}

HostStatus FakeFileSystem::sync(FileHandle handle) {
  note(FileCall::Sync);
  // Writes are already in files_, so there is nothing to flush; the call only checks the handle
  // and leaves its entry.
  if (!handles_.count(handle)) return hostError(EBADF);
  return {};
}

void FakeFileSystem::startWriteBack(FileHandle handle) {
  auto it = handles_.find(handle);
  // Kept in its own list, not in calls; an unknown handle adds an empty string.
  writeBacksStarted.push_back(it == handles_.end() ? std::string() : it->second.path);
}

HostStatus FakeFileSystem::rename(const std::string& fromHostPath, const std::string& toHostPath) {
  note(FileCall::Rename);
  auto from = files_.find(fromHostPath);
  if (from == files_.end()) return hostError(ENOENT);
  if (folders_.count(toHostPath)) return hostError(EISDIR);
  if (int problem = folderProblem(toHostPath)) return hostError(problem);
  // Taken out before the erase, which destroys the entry. This order also keeps the contents when
  // both names are the same. An existing target is replaced with its mode.
  File moved = std::move(from->second);
  files_.erase(from);
  files_[toHostPath] = std::move(moved);
  // Open handles follow the file, as they do on a real disk.
  for (auto& [h, open] : handles_) {
    if (open.path == fromHostPath) open.path = toHostPath;
  }
  return {};
}

HostStatus FakeFileSystem::syncFolder(const std::string& folderHostPath) {
  note(FileCall::SyncFolder);
  if (!folders_.count(folderHostPath)) return hostError(ENOENT);
  return {};
}

HostStatus FakeFileSystem::remove(const std::string& hostPath) {
  note(FileCall::Remove);
  // Looks at files only, so a folder's path gives ENOENT.
  if (!files_.erase(hostPath)) return hostError(ENOENT);
  return {};
}

}  // namespace vortim
