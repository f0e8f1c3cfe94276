// vortim-command: the program at \COMMAND.COM of drive C, started as
// `COMMAND.COM "/C line"`.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drive_c.h"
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
  vortim::interpreter::Context context{vortim::driveCFolder(lookup), std::cout, {}};
  // Test only: dies where a power cut would hurt most.
  if (const char* kill = std::getenv("VORTIM_COMMAND_TEST_KILL_BEFORE_RENAME");
      kill && std::string_view(kill) == "1") {
    context.beforeRename = [] { std::raise(SIGKILL); };
  }
  return vortim::interpreter::runLine(*line, context);
}
