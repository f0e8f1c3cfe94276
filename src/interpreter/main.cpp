// vortim-command: the program at \COMMAND.COM of drive C, started as
// `COMMAND.COM "/C line"`. It runs under the lock of the program that
// started it and takes none of its own.
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/drive_c.h"
#include "host/files.h"
#include "interpreter/commands.h"

int main(int argc, char** argv) {
  std::optional<std::string> line =
      vortim::interpreter::lineFromArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!line) {
    std::cout << "usage: COMMAND.COM /C command-line\n";
    return 2;
  }
  auto lookup = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  std::string driveFolder = vortim::driveCFolder(lookup);
  vortim::PosixFileSystem files(driveFolder);
  vortim::interpreter::Context context{driveFolder, std::cout, files};
  try {
    return vortim::interpreter::runLine(*line, context);
  } catch (const std::bad_alloc&) {
    std::cout << "Insufficient memory" << std::endl;
    return 1;
  }
}
