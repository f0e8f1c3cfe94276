// Standard output for a long answer (a report, an export): written a block
// at a time, and checked once at the end.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vortim {

class StreamOutput {
 public:
  explicit StreamOutput(std::FILE* out) : out_(out) { buffer_.reserve(kBlock); }
  StreamOutput(const StreamOutput&) = delete;
  StreamOutput& operator=(const StreamOutput&) = delete;

  void write(std::string_view bytes) {
    // A block of the caller's own goes as it is, not through the buffer.
    if (buffer_.empty() && bytes.size() >= kBlock) {
      put(bytes);
      return;
    }
    buffer_ += bytes;
    if (buffer_.size() >= kBlock) flush();
  }

  // Writes what is left; false when the stream did not take all of it (a
  // closed pipe, a full disk), with errno's reason in `error`.
  bool finish();
  int error() const { return error_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  void flush();
  void put(std::string_view bytes);

  std::FILE* out_;
  std::string buffer_;
  int error_ = 0;
  bool failed_ = false;
};

}  // namespace vortim
