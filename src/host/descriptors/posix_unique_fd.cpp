/*
 * Moves, gives up and replaces an owned descriptor, leaving -1 in the object it was taken from.
 */
#include <unistd.h>

#include <cerrno>

#include "host/descriptors/unique_fd.h"

namespace vortim {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  // Resetting to the descriptor already held must not close it.
  if (fd_ >= 0 && fd_ != fd) {
    int error = errno;
    ::close(fd_);
    errno = error;
  }
  fd_ = fd;
}

}  // namespace vortim
