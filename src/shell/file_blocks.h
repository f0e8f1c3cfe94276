// An open data file as the record reader reads it: a block at a time from
// where it is, or from where it is put. The first failure ends the data and
// is kept, for the caller to report.
#pragma once

#include <optional>

#include "host/files/files.h"
#include "store/file_check.h"

namespace vortim {

class FileBlocks final : public SeekableBlocks {
 public:
  FileBlocks(FileSystem& files, FileHandle handle) : files_(files), handle_(handle) {}

  std::size_t readBlock(std::span<std::uint8_t> space) override {
    if (failure_) return 0;
    HostResult<std::size_t> count = files_.read(handle_, space.data(), space.size());
    if (!count) {
      failure_ = count.error();
      return 0;
    }
    return *count;
  }

  void seek(std::uint64_t offset) override {
    if (failure_) return;
    if (HostStatus sought = files_.seek(handle_, offset); !sought) failure_ = sought.error();
  }

  const std::optional<HostError>& failure() const { return failure_; }

 private:
  FileSystem& files_;
  FileHandle handle_;
  std::optional<HostError> failure_;
};

// Closes the handle when it goes.
class ClosedAtEnd {
 public:
  ClosedAtEnd(FileSystem& files, FileHandle handle) : files_(files), handle_(handle) {}
  ClosedAtEnd(const ClosedAtEnd&) = delete;
  ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;
  ~ClosedAtEnd() { files_.close(handle_); }

 private:
  FileSystem& files_;
  FileHandle handle_;
};

}  // namespace vortim
