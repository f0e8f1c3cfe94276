// The command interpreter that stands at \COMMAND.COM of drive C: it takes
// "/C line" and knows the two commands the program runs on quit.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

namespace vortim::interpreter {

// The command line out of the interpreter's arguments: the arguments joined
// by one blank must begin with "/C" (either case); the rest is the line.
// nullopt when they do not.
std::optional<std::string> lineFromArguments(const std::vector<std::string>& arguments);

// The lines of `input` sorted as text: the data ends at its end or its first
// Ctrl-Z; a line ends at LF, a CR before it belonging to the line end; a
// last line without line end counts, an empty piece behind the last line end
// does not. a-z compare as A-Z, other bytes by their unsigned value; equal
// lines keep their order. Every line is written followed by CR LF.
std::string sortText(std::string_view input);

// sort.exe reads at most this much: the lines are sorted in memory.
inline constexpr std::uint64_t kMaxSortBytes = 64u << 20;

struct Context {
  std::string driveFolder;  // the folder that plays drive C; empty: no drive C
  std::ostream& out;        // the console: messages, and sort output without /o
  FileSystem& files;        // the files beneath drive C
};

// Runs one command line: "sort.exe IN [/o OUT]" or "copy.exe SRC DST" (names
// in either case, ".exe" optional). Paths resolve beneath drive C; one that
// leads out of it, or names anything but a regular file, is refused
// ("Access denied"). A target file is replaced whole by rename, so a failure
// or a kill leaves it as it was; it keeps its own mode without set-id bits,
// a new one gets 0600. Every failure prints one line on `context.out`.
// Returns the exit status: 0 on success (also for an empty line), 1 on
// failure.
int runLine(std::string_view line, const Context& context);

}  // namespace vortim::interpreter
