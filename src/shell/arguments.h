// The command line. The program itself takes no arguments; --help and
// --version answer in their GNU forms, --where names the files of drive C,
// --check asks for the file check instead of a run, and anything else is
// refused.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vortim {

struct ArgumentsAnswer {
  bool run = true;  // no argument asks for anything: the program runs
  int exitStatus = 0;
  std::string standardOutput;
  std::string standardError;
  bool check = false;  // --check: the file check instead of a run
};

// What `arguments` (those after the program's name) ask for. Options are
// taken in order, may be abbreviated (--vers) and the first one decides;
// "--" ends them. An unknown option or any operand gives a short usage text
// on standard error and exit status 2. `driveFolder` is the folder that plays
// drive C (empty: there is none), for --where. Pure: writes nothing.
ArgumentsAnswer readArguments(std::span<const std::string_view> arguments,
                              std::string_view driveFolder);

// Reads the command line and, unless the program is to run or to check its
// file, writes the answer to `out` and `err` and returns the exit status to
// end with; 1 when `out` did not take the answer whole.
std::optional<int> answerArguments(int argc, const char* const* argv, std::string_view driveFolder,
                                   std::FILE* out, std::FILE* err);

// True when the command line asks for --check (and nothing refused).
bool asksForCheck(int argc, const char* const* argv);

}  // namespace vortim
