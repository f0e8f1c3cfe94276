// The one way the program writes a whole buffer to a descriptor: the
// terminal, standard output, files, and from inside signal handlers.
#pragma once

#include <cstddef>

namespace vortim {

// Writes all `length` bytes to `fd`, retrying after a signal and waiting
// while a non-blocking descriptor is full. Returns 0, or the errno of the
// failure (EPIPE for a closed pipe; ENOSPC for a write that takes nothing),
// with `*written` (if given) the bytes taken before it. Async-signal-safe.
int writeAll(int fd, const void* bytes, std::size_t length, std::size_t* written = nullptr);

}  // namespace vortim
