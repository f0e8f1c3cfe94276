#include "shell/stream_output.h"

#include <cerrno>

namespace vortim {

void StreamOutput::flush() {
  if (!failed_ && !buffer_.empty()) {
    errno = 0;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
      failed_ = true;
      error_ = errno;
    }
  }
  buffer_.clear();
}

bool StreamOutput::finish() {
  flush();
  if (!failed_) {
    errno = 0;
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
      failed_ = true;
      error_ = errno;
    }
  }
  return !failed_;
}

}  // namespace vortim
