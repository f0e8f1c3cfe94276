// The command interpreter that stands at \COMMAND.COM of drive C: it takes
// "/C line" and knows the two commands the program runs on quit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/files.h"

namespace vortim::interpreter {

// The command line out of the interpreter's arguments: the arguments joined
// by one blank must begin with "/C" (either case); the rest is the line.
// nullopt when they do not.
std::optional<std::string> lineFromArguments(const std::vector<std::string>& arguments);

// sort.exe holds the whole file in memory, with 16 bytes more a line: it
// reads at most this much, and at most this many lines.
inline constexpr std::uint64_t kMaxSortBytes = 1u << 30;
inline constexpr std::size_t kMaxSortLines = 32u << 20;

struct Context {
  std::string driveFolder;  // the folder that plays drive C; empty: no drive C
  std::ostream& out;        // the console: messages, and sort output without /o
  FileSystem& files;        // the files beneath drive C
};

// Runs one command line: "sort.exe IN [/o OUT]" (the lines in the order of
// sortLines, each written with CR LF; a text with bytes behind its Ctrl-Z
// end mark is refused, nothing written) or "copy.exe SRC DST" (names in either
// case, ".exe" optional). Paths resolve beneath drive C; one that
// leads out of it, or names anything but a regular file, is refused
// ("Access denied"). A target file is replaced whole by rename, so a failure
// or a kill leaves it as it was; it keeps its own mode without set-id bits,
// a new one gets 0600. Every failure prints one line on `context.out`.
// Returns the exit status: 0 on success (also for an empty line), 1 on a
// failure that left the target as it was, kExitChangedThenFailed when the
// target was replaced and only the sync of its folder failed (the line then
// says the target holds the change already).
int runLine(std::string_view line, const Context& context);

}  // namespace vortim::interpreter
