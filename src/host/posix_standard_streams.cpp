/*
 * Tells whether standard input and output are terminals, and writes bytes straight to standard
 * output, giving up silently on an error.
 */
#include <unistd.h>

#include <cerrno>

#include "host/standard_streams.h"

namespace vortim {

bool PosixStandardStreams::inputIsConsole() { return isatty(STDIN_FILENO) == 1; }

bool PosixStandardStreams::outputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

void PosixStandardStreams::writeOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // After a short write only the rest is sent in the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vortim
