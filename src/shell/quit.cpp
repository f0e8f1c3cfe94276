#include <string>

#include "console/errors.h"
#include "console/locations.h"
#include "host/drive_c.h"
#include "shell/shell.h"

namespace vortim {

namespace {
constexpr std::string_view kSortCommandLine = "sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil";
// The trailing blank is part of the line and is passed on.
constexpr std::string_view kCopyCommandLine = "copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ";
constexpr std::size_t kMaxCommandLine = 124;
constexpr std::string_view kComspecPrefix = "COMSPEC=";
constexpr std::string_view kDefaultInterpreter = "\\COMMAND.COM";

std::string interpreterPath(Environment& environment) {
  for (const std::string& entry : environment.entries()) {
    if (entry.compare(0, kComspecPrefix.size(), kComspecPrefix) == 0) {
      return entry.substr(kComspecPrefix.size());
    }
  }
  return std::string(kDefaultInterpreter);
}

}  // namespace

void runCommand(Program& program, std::string_view commandLine, ErrorLocation where) {
  if (commandLine.size() > kMaxCommandLine) {
    program.stops.stopWithError(kIllegalFunctionCall, where);
  }
  std::string tail = "/C ";
  tail += commandLine;
  MappedPath interpreter = mapDrivePath(interpreterPath(program.environment), program.driveFolder);
  if (interpreter.unknownDrive) program.stops.stopWithError(kIllegalFunctionCall, where);

  Console& console = program.console;
  console.present();
  console.terminal().suspend();
  StartResult result = program.processes.run(interpreter.hostPath, tail);
  console.terminal().resume();
  if (result == StartResult::OutOfMemory) program.stops.stopWithError(kOutOfMemory, where);
  if (result == StartResult::CannotStart) {
    program.stops.stopWithError(kIllegalFunctionCall, where);
  }
}

void quitProgram(Program& program) {
  Console& console = program.console;
  console.clearScreen();
  runCommand(program, kSortCommandLine, location::kSortCommand);
  runCommand(program, kCopyCommandLine, location::kCopyCommand);
  console.clearScreen();
  console.printItem("Now go down to c:\\wtools and look at or print db.fil", PrintSep::Newline);
  console.printItem("", PrintSep::Newline);
  console.printItem("****the end****", PrintSep::Newline);
  console.pauseSeconds(5);
  program.stops.endProgram();
}

}  // namespace vortim
