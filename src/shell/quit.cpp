#include <cstring>
#include <string>
#include <vector>

#include "host/paths/drive_c.h"
#include "host/processes/processes.h"
#include "ops/damage_report.h"
#include "runtime/errors.h"
#include "shell/shell.h"
#include "store/data_files.h"

namespace vortim {

namespace {
const std::string kSortCommandLine =
    "sort.exe " + std::string(kDatabaseFile) + " /o " + std::string(kDatabaseFile);
// The trailing blank is part of the line and is passed on.
const std::string kCopyCommandLine =
    "copy.exe " + std::string(kDatabaseFile) + " " + std::string(kBackupFile) + " ";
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

// `text` in lines of at most 80 columns, broken at blanks where it can be:
// the terminal does not wrap while the program runs.
std::vector<std::string> screenLines(std::string_view text) {
  constexpr std::size_t kColumns = 80;
  std::vector<std::string> lines;
  while (text.size() > kColumns) {
    std::size_t cut = text.rfind(' ', kColumns);
    if (cut == std::string_view::npos || cut == 0) cut = kColumns;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (text.starts_with(' ')) text.remove_prefix(1);
  }
  lines.emplace_back(text);
  return lines;
}

// A failed command's own lines are all that tell why it failed: they stay
// on the window, with a line below them, until a key says they were seen.
// `target` is the file that the command replaces.
void runQuitCommand(Program& program, std::string_view commandLine, std::string_view target,
                    Site site) {
  RunResult result = runCommand(program, commandLine, site);
  if (result.start == StartResult::Ran && result.exitStatus == 0) return;
  std::string command(commandLine.substr(0, commandLine.find(' ')));
  std::vector<std::string> note;
  if (result.start == StartResult::Refused) {
    note = screenLines(command + " was not run: " + result.refusal + ".");
    note.emplace_back("Hit any key to continue");
    program.stops.noteFailure(command + " was not run: " + result.refusal);
  } else if (result.exitStatus == kExitChangedThenFailed) {
    std::string failed = " failed (exit status " + std::to_string(result.exitStatus) + "); " +
                         std::string(target) +
                         " holds the change already: this failed after it was in place";
    note = screenLines(command + failed + ".");
    note.emplace_back("Hit any key to continue");
    program.stops.noteFailure(std::string(commandLine) + failed);
  } else {
    note = {command + " failed (exit status " + std::to_string(result.exitStatus) +
            "). Hit any key to continue"};
    program.stops.noteFailure(std::string(commandLine) + " failed (exit status " +
                              std::to_string(result.exitStatus) + ")");
  }
  Terminal& terminal = program.console.terminal();
  for (const std::string& line : note) terminal.writeBelowChildOutput(line);
  while (!terminal.waitForKeyDown(kKeyWait)) {
  }
}

// What to do about an interpreter that could not be started.
std::string interpreterFix(const std::string& path) {
  if (path == kDefaultInterpreter) {
    return "the program puts its own interpreter there when it prepares a new drive C: move this "
           "drive C away (or point VORTIM_DRIVE_C elsewhere) and run again, or copy the installed "
           "vortim-command there";
  }
  return "correct COMSPEC, or unset it to use \\COMMAND.COM on drive C";
}

// The damage of the database file, looked at through a channel as every
// flow looks. Nothing here stops the run: a file that cannot be opened or
// read counts as sound, and the sort then reports why it cannot read it.
std::optional<FileDamage> databaseDamage(Channels& channels) {
  std::optional<FileDamage> damage;
  StepResult<bool> opened =
      channels.openInputIfPresent(kDatabaseFile, kQuitLookChannel, Site::QuitOpenDatabase);
  if (opened && *opened) {
    if (StepResult<std::optional<FileDamage>> looked =
            channels.lookForDamage(kQuitLookChannel, Site::QuitLookForDamage)) {
      damage = *looked;
    }
    (void)channels.closeChannel(kQuitLookChannel, Site::QuitCloseLooked);
  }
  return damage;
}

}  // namespace

RunResult runCommand(Program& program, std::string_view commandLine, Site site) {
  ErrorLocation where = program.stops.placeOf(site);
  if (commandLine.size() > kMaxCommandLine) {
    program.stops.stopWithError(ErrorNumber::IllegalFunctionCall, where,
                                "the command line is " + std::to_string(commandLine.size()) +
                                    " characters long, more than " +
                                    std::to_string(kMaxCommandLine));
  }
  std::string tail = "/C ";
  tail += commandLine;
  std::string path = interpreterPath(program.environment);
  MappedPath interpreter = mapDrivePath(path, program.driveFolder);
  if (interpreter.unknownDrive) {
    program.stops.stopWithError(
        ErrorNumber::IllegalFunctionCall, where,
        "the command interpreter " + path + " is not on drive C; " + interpreterFix(path));
  }

  Console& console = program.console;
  console.present();
  console.terminal().suspend();
  RunResult result = program.processes.run(interpreter.hostPath, tail);
  console.terminal().resume();
  std::string cannot = "cannot start the command interpreter " + path + " (" +
                       interpreter.hostPath + "): " + std::strerror(result.error);
  if (result.start == StartResult::OutOfMemory) {
    program.stops.stopWithError(ErrorNumber::OutOfMemory, where, cannot);
  }
  if (result.start == StartResult::CannotStart) {
    program.stops.stopWithError(ErrorNumber::IllegalFunctionCall, where,
                                cannot + "; " + interpreterFix(path));
  }
  return result;
}

void quitProgram(Program& program) {
  Console& console = program.console;
  console.clearScreen();
  // Sorting a damaged file would drop its hidden bytes, and backing it up
  // would put it over a sound backup: neither command runs.
  if (std::optional<FileDamage> damage = databaseDamage(program.channels)) {
    showDamageReport(program, *damage);
    std::string why =
        damage->kind == FileDamage::Kind::Utf8Export
            ? "it begins with a UTF-8 byte-order mark"
            : "bytes behind its end mark at byte " + std::to_string(damage->hidden.markOffset);
    program.stops.noteFailure(std::string(kDatabaseFile) + " is damaged (" + why +
                              "): it was neither sorted nor backed up");
  } else {
    runQuitCommand(program, kSortCommandLine, kDatabaseFile, Site::QuitSort);
    runQuitCommand(program, kCopyCommandLine, kBackupFile, Site::QuitCopy);
  }
  console.clearScreen();
  console.printItem("Now go down to c:\\wtools and look at or print db.fil", PrintSep::Newline);
  console.printItem("", PrintSep::Newline);
  console.printItem("****the end****", PrintSep::Newline);
  console.pauseSeconds(5);
  program.stops.endProgram();
}

}  // namespace vortim
