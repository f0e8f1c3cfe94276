// Replacing a file whole, the one way the program does it: the new content
// goes to a temporary beside the file, and only a complete, durable
// temporary takes the file's place. A failure, a kill or a power cut at any
// moment leaves the old content or the new one under the name, never a mix.
#pragma once

#include <cstdint>
#include <string>

#include "host/descriptors/result.h"
#include "host/files/files.h"

namespace vortim {

class FileReplacement {
 public:
  // Creates the temporary for `targetHostPath` (FileSystem::createTemporary).
  static HostResult<FileReplacement> start(FileSystem& files, std::string targetHostPath);

  // A file beside the target that holds the new content already, open as
  // `file` (taken over here), stands in for the temporary: it gets the mode
  // a temporary would have, and the commit puts it in place. Unlike a
  // temporary it is never removed: a failure before the rename leaves it
  // where it stands, content and all.
  static HostResult<FileReplacement> byMove(FileSystem& files, FileHandle file,
                                            std::string fileHostPath, std::string targetHostPath);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // An unfinished replacement is thrown away: the file keeps its content.
  ~FileReplacement() { discard(); }

  // The temporary, open for writing until the commit or the discard.
  FileHandle handle() const { return temporary_.handle; }
  const std::string& targetHostPath() const { return target_; }

  // Appends `size` bytes to the temporary.
  HostStatus write(const std::uint8_t* bytes, std::size_t size);

  // Syncs the temporary, renames it over the target and syncs the folder.
  // A failure before the rename removes the temporary and the target keeps
  // its old content. A failed folder sync is reported like any failure: the
  // new content stands under the name, but a power cut may still undo the
  // rename, so the caller must not tell anyone the work is done.
  HostStatus commit();
  // True once the new content stands under the name (the rename was done),
  // whatever the commit said after it.
  bool inPlace() const { return inPlace_; }

  // Closes and removes the temporary (byMove's file is only closed);
  // nothing once committed or discarded.
  void discard();

 private:
  FileReplacement(FileSystem& files, std::string target, TemporaryFile temporary, bool moved)
      : files_(&files),
        target_(std::move(target)),
        temporary_(std::move(temporary)),
        moved_(moved) {}

  // Removes the temporary after a failure, unless it is byMove's file.
  void removeTemporary();

  FileSystem* files_;
  std::string target_;
  TemporaryFile temporary_;
  bool moved_ = false;   // byMove: the file is the caller's and stays
  bool pending_ = true;  // the temporary still stands and is open
  bool inPlace_ = false;
  std::uint64_t sinceWriteBack_ = 0;  // bytes written since the last startWriteBack
};

// The folder that holds `hostPath` ("/" for one in the root).
std::string folderOf(const std::string& hostPath);

}  // namespace vortim
