// Builds the real host and runs the program.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "host/clock/posix_clock.h"
#include "host/drive_c/drive_c_setup.h"
#include "host/drive_c/drive_c_start.h"
#include "host/files/files.h"
#include "host/paths/drive_c.h"
#include "host/processes/command_answer.h"
#include "host/processes/processes.h"
#include "host/processes/standard_streams.h"
#include "host/terminal/posix_terminal.h"
#include "runtime/errors.h"
#include "runtime/stops.h"
#include "shell/arguments.h"
#include "shell/check.h"
#include "shell/exchange.h"
#include "shell/shell.h"
#include "shell/shown_text.h"
#include "shell/stream_output.h"
#include "store/channels.h"
#include "store/data_files.h"
#include "store/record.h"

using namespace vortim;

namespace {

// A drive C for a command that only reads: the trust check and the lock of
// a run, nothing prepared or removed.
DriveCStart holdForReading(const std::string& driveFolder) {
  DriveCStart drive;
  if (driveFolder.empty()) {
    drive.allowed = Refusal{"there is no place for drive C", "HOME is not set", ""};
  } else {
    drive = holdExistingDriveC(driveFolder);
  }
  return drive;
}

// "vortim: write error: reason" when standard output did not take it all.
int endOfOutput(StreamOutput& output, int status) {
  if (output.finish()) return status;
  std::fprintf(stderr, "vortim: write error%s%s\n", output.error() ? ": " : "",
               output.error() ? std::strerror(output.error()) : "");
  return 1;
}

// No terminal, drive C held for reading: what `answer` writes goes to
// standard output as it comes, its closing words to standard error.
template <typename Answer>
int answerFromCommandLine(const std::string& driveFolder, Answer answer) {
  DriveCStart drive = holdForReading(driveFolder);
  if (!drive.allowed) {
    std::fprintf(stderr, "vortim: %s\n", drive.allowed.error().text().c_str());
    return 1;
  }
  PosixFileSystem files(driveFolder, drive.drive.descriptor());
  StreamOutput output(stdout);
  auto answered = answer(files, [&](std::string_view text) { output.write(text); });
  int status = endOfOutput(output, answered.exitStatus);
  std::fputs(answered.standardError.c_str(), stderr);
  return status;
}

// The findings go to standard output as they are found.
int checkFromCommandLine(const std::string& driveFolder) {
  return answerFromCommandLine(driveFolder, [&](FileSystem& files, auto write) {
    return checkDatabase(files, driveFolder, write);
  });
}

// The program itself, in the terminal.
int runInteractively(const std::string& driveFolder) {
  // Held until the run ends; the kernel drops it however the process ends.
  DriveCStart drive = startDriveC(driveFolder, findInterpreter(), kDatabaseFile, kReplacedFiles);
  if (!drive.allowed) {
    std::fprintf(stderr, "vortim: %s\n", drive.allowed.error().text().c_str());
    return 1;
  }
  // Said again at the end: the first screen covers it.
  std::string problem = drive.refreshed ? std::string() : describe(drive.refreshed.error());
  if (!problem.empty()) std::fprintf(stderr, "vortim: %s\n", problem.c_str());

  PosixClock clock;
  Allowed<std::unique_ptr<PosixTerminal>> opened = PosixTerminal::open(clock);
  if (!opened) {
    std::fprintf(stderr, "vortim: %s\n", opened.error().text().c_str());
    return 1;
  }
  std::unique_ptr<PosixTerminal> terminal = std::move(*opened);
  PosixStandardStreams streams;
  PosixProcessRunner processes(driveFolder, drive.drive.descriptor(), drive.lock.descriptor());
  PosixEnvironment environment;
  Console console(*terminal, clock);
  Stops stops(console, streams);
  PosixFileSystem files(driveFolder, drive.drive.descriptor());
  Channels channels(files, stops, driveFolder);
  PersonRecord record{};
  Program program{console, stops, processes, environment, driveFolder, channels, record};
  // However the run unwinds to here, the files are closed and the terminal
  // is handed back.
  std::string failure;
  int status = 0;
  try {
    runProgram(program);
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    status = stops.endWithError(ErrorNumber::OutOfMemory, stops.placeOf(Site::RunOutOfMemory));
  } catch (const TerminalEnded& ended) {
    // Leaving at the notice is the operator's choice, as a quit is; a
    // terminal lost leaves no one to report to.
    status = stops.endNormally();
    if (ended.why != TerminalEnded::Why::Left) status = 1;
    failure = ended.cause;
  } catch (const std::exception& e) {
    // A fault of the program's own: said once the terminal is back.
    failure = e.what();
    stops.endNormally();
    status = 1;
  }
  terminal->restore();
  // The report on the screen names no file; this line says which and why.
  if (failure.empty()) failure = stops.cause();
  if (!failure.empty()) {
    std::fprintf(stderr, "%svortim: %s\n", console.column() > 1 ? "\n" : "", failure.c_str());
  }
  if (!problem.empty()) std::fprintf(stderr, "vortim: %s\n", problem.c_str());
  return status;
}

// The records go to standard output, nothing else does.
int exportFromCommandLine(const std::string& driveFolder, ExportFormat format) {
  return answerFromCommandLine(driveFolder, [&](FileSystem& files, auto write) {
    return exportRecords(files, driveFolder, format, write);
  });
}

// Drive C as a run takes it (prepared on first use, locked), then the rows.
int importFromCommandLine(const std::string& driveFolder, const std::string& file) {
  DriveCStart drive = startDriveC(driveFolder, findInterpreter(), kDatabaseFile, kReplacedFiles);
  if (!drive.allowed) {
    std::fprintf(stderr, "vortim: %s\n", drive.allowed.error().text().c_str());
    return 1;
  }
  if (!drive.refreshed) {
    std::fprintf(stderr, "vortim: %s\n", describe(drive.refreshed.error()).c_str());
  }
  std::FILE* input = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
  if (!input) {
    std::fprintf(stderr, "vortim: cannot open %s: %s; nothing was added\n", shownText(file).c_str(),
                 std::strerror(errno));
    return 1;
  }
  PosixFileSystem files(driveFolder, drive.drive.descriptor());
  ExchangeAnswer answer = importRecords(files, driveFolder, input, file);
  if (input != stdin) std::fclose(input);
  std::fputs(answer.standardError.c_str(), stderr);
  StreamOutput output(stdout);
  output.write(answer.standardOutput);
  return endOfOutput(output, answer.exitStatus);
}

int runCommand(const ArgumentsAnswer& arguments, const std::string& driveFolder) {
  switch (arguments.command) {
    case Command::Check:
      return checkFromCommandLine(driveFolder);
    case Command::ExportCsv:
      return exportFromCommandLine(driveFolder, ExportFormat::Csv);
    case Command::ExportJson:
      return exportFromCommandLine(driveFolder, ExportFormat::Json);
    case Command::Import:
      return importFromCommandLine(driveFolder, arguments.importFile);
    default:
      break;
  }
  return runInteractively(driveFolder);
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever runs out of memory outside a run says so in one line: a run
  // reports it on the screen itself.
  try {
    EnvironmentLookup lookup = [](const char* name) -> std::optional<std::string> {
      const char* value = std::getenv(name);
      if (!value) return std::nullopt;
      return std::string(value);
    };
    std::string driveFolder = driveCFolder(lookup);
    // Before drive C or the terminal is touched: --help must change nothing.
    ArgumentsAnswer arguments = readCommandLine(argc, argv, driveFolder);
    if (std::optional<int> status = writeAnswer(arguments, stdout, stderr)) return *status;
    return runCommand(arguments, driveFolder);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vortim: %s\n",
                 std::string(errorMessage(ErrorNumber::OutOfMemory)).c_str());
    return 1;
  }
}
