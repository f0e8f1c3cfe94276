// Builds the real host and runs the program.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include "console/errors.h"
#include "console/locations.h"
#include "console/stops.h"
#include "host/drive_c.h"
#include "host/drive_c_setup.h"
#include "host/files.h"
#include "host/posix_clock.h"
#include "host/posix_terminal.h"
#include "host/processes.h"
#include "host/standard_streams.h"
#include "shell/shell.h"
#include "store/channels.h"
#include "store/record.h"

using namespace vortim;

int main() {
  EnvironmentLookup lookup = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  std::string driveFolder = driveCFolder(lookup);
  // Said again at the end: the first screen covers it.
  std::string problem = prepareDriveC(driveFolder, interpreterBesideProgram());
  if (!problem.empty()) std::fprintf(stderr, "vortim: %s\n", problem.c_str());

  PosixClock clock;
  std::unique_ptr<PosixTerminal> terminal;
  try {
    terminal = PosixTerminal::open(clock);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vortim: %s\n", e.what());
    return 1;
  }
  PosixStandardStreams streams;
  PosixProcessRunner processes;
  PosixEnvironment environment;
  Console console(*terminal, clock);
  Stops stops(console, streams);
  PosixFileSystem files;
  Channels channels(files, stops, driveFolder);
  PersonRecord record{};
  Program program{console, stops, processes, environment, driveFolder, channels, record};
  try {
    try {
      runProgram(program);
    } catch (const std::bad_alloc&) {
      stops.stopWithError(kOutOfMemory, location::kOutOfMemoryAnywhere);
    } catch (const std::runtime_error&) {
      // The terminal went away (hung up): no one to report to, but the
      // files are still closed properly.
      stops.endProgram();
    }
  } catch (const ProgramEnd&) {
  } catch (const std::exception& e) {
    terminal->restore();
    std::fprintf(stderr, "vortim: %s\n", e.what());
  }
  terminal->restore();
  if (!problem.empty()) std::fprintf(stderr, "vortim: %s\n", problem.c_str());
  return 0;
}
