// vortim-command: the program at \COMMAND.COM of drive C, started as
// `COMMAND.COM "/C line"`. Started by the program, it inherits the drive C
// that the run holds and its lock, and keeps the drive locked until it
// ends, even when the run has been killed meanwhile. Started by hand, it
// opens and checks drive C itself and takes the lock, unless the run that
// started it holds it.
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/drive_c/drive_c_start.h"
#include "host/files/files.h"
#include "host/paths/drive_c.h"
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

  vortim::DriveCStart held = vortim::holdDriveCForInterpreter(driveFolder);
  if (!held.allowed) {
    std::cout << "Drive C not used: " << held.allowed.error().text() << std::endl;
    return 1;
  }
  vortim::PosixFileSystem files(driveFolder, held.drive.descriptor());
  vortim::interpreter::Context context{driveFolder, std::cout, files};
  try {
    return vortim::interpreter::runLine(*line, context);
  } catch (const std::bad_alloc&) {
    std::cout << "Insufficient memory" << std::endl;
    return 1;
  }
}
