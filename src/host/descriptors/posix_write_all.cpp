/*
 * Writes a whole buffer through short writes, signals and full non-blocking descriptors, returning
 * 0 or an errno value.
 */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "host/descriptors/write_all.h"

namespace vortim {

int writeAll(int fd, const void* bytes, std::size_t length, std::size_t* written) {
  const char* next = static_cast<const char*>(bytes);
  std::size_t done = 0;
  int error = 0;
  while (done < length) {
    ssize_t n = ::write(fd, next + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      // Nothing taken and nothing said: trying again would never end.
      error = ENOSPC;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready = {fd, POLLOUT, 0};
      // Waits without a time limit until the descriptor takes more or reports an error, which the
      // next write then returns.
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    error = errno;
    break;
  }
  // Set on failure too, so the caller knows how much went out.
  if (written) *written = done;
  return error;
}

}  // namespace vortim
