// The program's entry, its main menu and the quit path.
#pragma once

#include <string_view>

#include "ops/program.h"
#include "runtime/stops.h"

namespace vortim {

// Start-up, then the menu loop; ends only by a stop (ProgramEnd).
[[noreturn]] void runProgram(Program& program);

// The menu loop: pause, title screen, one choice, dispatch.
[[noreturn]] void mainMenu(Program& program);

// Sorts the database file and copies it to the backup through the command
// interpreter, shows the closing lines for five seconds and ends the run.
// A command that fails keeps its lines on the window until a key is hit.
[[noreturn]] void quitProgram(Program& program);

// Has the command interpreter run `commandLine` (at most 124 characters)
// and waits for it; stops the run when the interpreter cannot be started.
// `site` names the calling step in a report. Returns how it went: the
// command's exit status (0 when it could not be learnt), or why an
// interpreter that is not to be trusted was refused.
RunResult runCommand(Program& program, std::string_view commandLine, Site site);

}  // namespace vortim
