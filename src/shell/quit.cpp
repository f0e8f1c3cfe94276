#include <string>

#include "host/drive_c.h"
#include "ops/damage_report.h"
#include "runtime/errors.h"
#include "shell/locations.h"
#include "shell/shell.h"
#include "store/data_files.h"

namespace vortim {

namespace {
constexpr std::string_view kSortCommandLine = "sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil";
// The trailing blank is part of the line and is passed on.
constexpr std::string_view kCopyCommandLine = "copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ";
constexpr std::size_t kMaxCommandLine = 124;
constexpr std::string_view kComspecPrefix = "COMSPEC=";
constexpr std::string_view kDefaultInterpreter = "\\COMMAND.COM";
// Stands for "until a key": the wait is asked again after it.
constexpr Milliseconds kKeyWait(7LL * 24 * 3600 * 1000);

std::string interpreterPath(Environment& environment) {
  for (const std::string& entry : environment.entries()) {
    if (entry.compare(0, kComspecPrefix.size(), kComspecPrefix) == 0) {
      return entry.substr(kComspecPrefix.size());
    }
  }
  return std::string(kDefaultInterpreter);
}

// A failed command's own lines are all that tell why it failed: they stay
// on the window, with a line below them, until a key says they were seen.
void runQuitCommand(Program& program, std::string_view commandLine, ErrorLocation where) {
  int exitStatus = runCommand(program, commandLine, where);
  if (exitStatus == 0) return;
  std::string note(commandLine.substr(0, commandLine.find(' ')));
  note += " failed (exit status " + std::to_string(exitStatus) + "). Hit any key to continue";
  Terminal& terminal = program.console.terminal();
  terminal.writeBelowChildOutput(note);
  while (!terminal.waitForKeyDown(kKeyWait)) {
  }
}

}  // namespace

int runCommand(Program& program, std::string_view commandLine, ErrorLocation where) {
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
  RunResult result = program.processes.run(interpreter.hostPath, tail);
  console.terminal().resume();
  if (result.start == StartResult::OutOfMemory) program.stops.stopWithError(kOutOfMemory, where);
  if (result.start == StartResult::CannotStart) {
    program.stops.stopWithError(kIllegalFunctionCall, where);
  }
  return result.exitStatus;
}

void quitProgram(Program& program) {
  Console& console = program.console;
  console.clearScreen();
  // Sorting a damaged file would drop its hidden bytes, and backing it up
  // would put it over a sound backup: neither command runs.
  if (std::optional<HiddenBytes> hidden = program.channels.findHiddenBytes(kDatabaseFile)) {
    showDamageReport(program, *hidden);
  } else {
    runQuitCommand(program, kSortCommandLine, location::kSortCommand);
    runQuitCommand(program, kCopyCommandLine, location::kCopyCommand);
  }
  console.clearScreen();
  console.printItem("Now go down to c:\\wtools and look at or print db.fil", PrintSep::Newline);
  console.printItem("", PrintSep::Newline);
  console.printItem("****the end****", PrintSep::Newline);
  console.pauseSeconds(5);
  program.stops.endProgram();
}

}  // namespace vortim
