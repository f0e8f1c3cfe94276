#include "fakes/fake_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vortim {

namespace {

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void FakeFileSystem::addFolder(const std::string& path) {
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

void FakeFileSystem::failCall(FileCall call, int nth, HostError error) {
  faults_.push_back({call, nth, error, std::nullopt});
}

void FakeFileSystem::shortWrite(int nth, std::size_t taken) {
  faults_.push_back({FileCall::Write, nth, ENOSPC, taken});
}

std::optional<FakeFileSystem::Fault> FakeFileSystem::note(FileCall call) {
  calls.push_back(call);
  if (onCall) onCall(call);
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

HostError FakeFileSystem::folderProblem(const std::string& path) const {
  std::string folder = parentOf(path);
  if (folders_.count(folder)) return 0;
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

HostError FakeFileSystem::openExisting(const std::string& hostPath, FileAccess access,
                                       FileHandle& handle) {
  if (auto fault = note(FileCall::OpenExisting)) return fault->error;
  if (HostError problem = folderProblem(hostPath)) return problem;
  if (folders_.count(hostPath)) return EISDIR;
  auto it = files_.find(hostPath);
  if (it == files_.end()) return ENOENT;
  if (access != FileAccess::Read && (it->second.mode & 0200) == 0) return EACCES;
  if (access != FileAccess::Write && (it->second.mode & 0400) == 0) return EACCES;
  handle = nextHandle_++;
  handles_[handle] = Open{hostPath, access, 0};
  return 0;
}

HostError FakeFileSystem::createEmpty(const std::string& hostPath) {
  if (auto fault = note(FileCall::CreateEmpty)) return fault->error;
  if (HostError problem = folderProblem(hostPath)) return problem;
  if (files_.count(hostPath) || folders_.count(hostPath)) return EEXIST;
  files_[hostPath] = File{std::string(), 0600};
  return 0;
}

bool FakeFileSystem::folderExists(const std::string& hostPath) {
  return folders_.count(hostPath) != 0;
}

HostError FakeFileSystem::read(FileHandle handle, std::uint8_t* into, std::size_t maxBytes,
                               std::size_t& count) {
  count = 0;
  if (auto fault = note(FileCall::Read)) return fault->error;
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.access == FileAccess::Write) return EBADF;
  const std::string& bytes = files_[it->second.path].bytes;
  if (it->second.position < bytes.size()) {
    count = std::min<std::size_t>(maxBytes, bytes.size() - it->second.position);
    std::memcpy(into, bytes.data() + it->second.position, count);
    it->second.position += count;
  }
  return 0;
}

HostError FakeFileSystem::write(FileHandle handle, const std::uint8_t* bytes, std::size_t size,
                                std::size_t& written) {
  written = 0;
  std::optional<Fault> fault = note(FileCall::Write);
  if (fault && !fault->taken) return fault->error;
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.access == FileAccess::Read) return EBADF;
  std::string& file = files_[it->second.path].bytes;
  std::size_t take = fault ? std::min(size, *fault->taken) : size;
  if (diskCapacity) {
    std::size_t end = it->second.position + take;
    std::size_t growth = end > file.size() ? end - file.size() : 0;
    std::size_t room = *diskCapacity > bytesStored() ? *diskCapacity - bytesStored() : 0;
    if (growth > room) take -= growth - room;
  }
  if (file.size() < it->second.position) file.resize(it->second.position, '\0');
  file.replace(it->second.position, std::min<std::size_t>(take, file.size() - it->second.position),
               reinterpret_cast<const char*>(bytes), take);
  it->second.position += take;
  written = take;
  return fault || take < size ? ENOSPC : 0;
}

HostError FakeFileSystem::truncate(FileHandle handle, std::uint64_t length) {
  if (auto fault = note(FileCall::Truncate)) return fault->error;
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.access == FileAccess::Read) return EBADF;
  files_[it->second.path].bytes.resize(length, '\0');
  return 0;
}

HostError FakeFileSystem::seek(FileHandle handle, std::uint64_t offset) {
  if (auto fault = note(FileCall::Seek)) return fault->error;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  it->second.position = offset;
  return 0;
}

HostError FakeFileSystem::fileSize(FileHandle handle, std::uint64_t& bytes) {
  if (auto fault = note(FileCall::FileSize)) return fault->error;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  bytes = files_[it->second.path].bytes.size();
  return 0;
}

void FakeFileSystem::close(FileHandle handle) { handles_.erase(handle); }

HostError FakeFileSystem::createTemporary(const std::string& targetHostPath, FileHandle& handle,
                                          std::string& temporaryPath) {
  if (auto fault = note(FileCall::CreateTemporary)) return fault->error;
  if (HostError problem = folderProblem(targetHostPath)) return problem;
  std::string folder = parentOf(targetHostPath);
  std::string name = targetHostPath.substr(targetHostPath.rfind('/') + 1);
  std::string unique = std::to_string(++nextTemporary_);
  unique.insert(0, 6 - std::min<std::size_t>(6, unique.size()), '0');
  std::string path = folder + "/." + name + "." + unique;
  auto target = files_.find(targetHostPath);
  files_[path] = File{std::string(), target == files_.end() ? 0600u : target->second.mode & 0777};
  handle = nextHandle_++;
  handles_[handle] = Open{path, FileAccess::Write, 0};
  temporaryPath = path;
  return 0;
}

HostError FakeFileSystem::sync(FileHandle handle) {
  if (auto fault = note(FileCall::Sync)) return fault->error;
  return handles_.count(handle) ? 0 : EBADF;
}

HostError FakeFileSystem::rename(const std::string& fromHostPath, const std::string& toHostPath) {
  if (auto fault = note(FileCall::Rename)) return fault->error;
  auto from = files_.find(fromHostPath);
  if (from == files_.end()) return ENOENT;
  if (folders_.count(toHostPath)) return EISDIR;
  if (HostError problem = folderProblem(toHostPath)) return problem;
  File moved = std::move(from->second);
  files_.erase(from);
  files_[toHostPath] = std::move(moved);
  // Open handles follow the file, as they do on a real disk.
  for (auto& [h, open] : handles_) {
    if (open.path == fromHostPath) open.path = toHostPath;
  }
  return 0;
}

HostError FakeFileSystem::syncFolder(const std::string& folderHostPath) {
  if (auto fault = note(FileCall::SyncFolder)) return fault->error;
  return folders_.count(folderHostPath) ? 0 : ENOENT;
}

HostError FakeFileSystem::remove(const std::string& hostPath) {
  if (auto fault = note(FileCall::Remove)) return fault->error;
  return files_.erase(hostPath) ? 0 : ENOENT;
}

}  // namespace vortim
