/*
 * Gathers output in a buffer and passes it on in blocks; the first failed write or flush is kept
 * with its errno, and later bytes are dropped until finish reports it.
 */
#include "shell/stream_output.h"

#include <cerrno>

namespace vortim {

void StreamOutput::put(std::string_view bytes) {
  if (!failed_ && !bytes.empty()) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
      failed_ = true;
      error_ = errno;
    }
  }
}

void StreamOutput::flush() {
  put(buffer_);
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
