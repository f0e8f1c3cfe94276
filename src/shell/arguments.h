// The command line. Without arguments the program runs; otherwise exactly
// one option: --help and --version answer in their GNU forms, --where names
// the files of drive C, --check asks for the file check, --export FORMAT and
// --import FILE for the records in other tools' formats. Anything else is
// refused.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vortim {

enum class Command {
  Run,         // no argument: the program runs
  Answer,      // the answer below is all there is to do
  Check,       // --check
  ExportCsv,   // --export csv
  ExportJson,  // --export json
  Import,      // --import FILE
};

struct ArgumentsAnswer {
  Command command = Command::Run;
  int exitStatus = 0;
  std::string standardOutput;
  std::string standardError;
  std::string importFile;  // for Import: the file named, "-" for standard input
};

// What `arguments` (those after the program's name) ask for. One option at
// most, which may be abbreviated (--vers); --export takes its format and
// --import its file as the next argument or after "=", and nothing else takes
// an operand. "--" alone runs the program. A second option, an unknown one or
// any operand gives a short usage text on standard error and exit status 2.
// `driveFolder` is the folder that plays drive C (empty: there is none), for
// --where. Pure: writes nothing.
ArgumentsAnswer readArguments(std::span<const std::string_view> arguments,
                              std::string_view driveFolder);

// The arguments of main, without the program's name.
ArgumentsAnswer readCommandLine(int argc, const char* const* argv, std::string_view driveFolder);

// Writes an Answer to `out` and `err` and gives the exit status to end with;
// 1 when `out` did not take the answer whole. Nothing for the other commands.
std::optional<int> writeAnswer(const ArgumentsAnswer& answer, std::FILE* out, std::FILE* err);

}  // namespace vortim
