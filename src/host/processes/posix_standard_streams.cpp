/*
 * Checks descriptors 0 and 1 with isatty and writes output bytes unbuffered by stdio.
 */
#include <signal.h>
#include <unistd.h>

#include "host/descriptors/write_all.h"
#include "host/processes/standard_streams.h"

namespace vortim {

PosixStandardStreams::PosixStandardStreams() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Process-wide, and kept across exec unless a child resets it.
  sigaction(SIGPIPE, &ignore, nullptr);
}

// A closed descriptor counts as no console.
bool PosixStandardStreams::inputIsConsole() { return isatty(STDIN_FILENO) == 1; }

bool PosixStandardStreams::outputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

void PosixStandardStreams::writeOutput(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace vortim
