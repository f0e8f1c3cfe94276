#include "host/files/file_replacement.h"

#include <utility>

namespace vortim {

std::string folderOf(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

HostResult<FileReplacement> FileReplacement::start(FileSystem& files, std::string targetHostPath) {
  HostResult<TemporaryFile> temporary = files.createTemporary(targetHostPath);
  if (!temporary) return temporary.error();
  return FileReplacement(files, std::move(targetHostPath), std::move(*temporary), false);
}

HostResult<FileReplacement> FileReplacement::byMove(FileSystem& files, FileHandle file,
                                                    std::string fileHostPath,
                                                    std::string targetHostPath) {
  FileReplacement replacement(files, std::move(targetHostPath),
                              TemporaryFile{file, std::move(fileHostPath)}, true);
  // Before the sync of the commit, so that the mode is as durable as the
  // content when the file takes the target's place.
  if (HostStatus moded = files.takeModeOf(file, replacement.target_); !moded) {
    return moded.error();
  }
  return replacement;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : files_(other.files_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      moved_(other.moved_),
      pending_(std::exchange(other.pending_, false)),
      sinceWriteBack_(other.sinceWriteBack_) {}

void FileReplacement::removeTemporary() {
  if (!moved_) (void)files_->remove(temporary_.path);
}

HostStatus FileReplacement::write(const std::uint8_t* bytes, std::size_t size) {
  HostStatus written = files_->write(temporary_.handle, bytes, size);
  // The disk starts on the new content while the rest is made, so the
  // commit's sync waits for the last of it only.
  sinceWriteBack_ += size;
  if (written && sinceWriteBack_ >= kWriteBackStep) {
    files_->startWriteBack(temporary_.handle);
    sinceWriteBack_ = 0;
  }
  return written;
}

HostStatus FileReplacement::commit() {
  // Durable before it takes the old file's place, and the new name durable
  // before anyone is told it is done.
  HostStatus synced = files_->sync(temporary_.handle);
  if (!synced) {
    discard();
    return synced;
  }
  files_->close(temporary_.handle);
  pending_ = false;
  if (HostStatus renamed = files_->rename(temporary_.path, target_); !renamed) {
    removeTemporary();
    return renamed;
  }
  inPlace_ = true;
  return files_->syncFolder(folderOf(target_));
}

void FileReplacement::discard() {
  if (!pending_) return;
  pending_ = false;
  files_->close(temporary_.handle);
  removeTemporary();
}

}  // namespace vortim
