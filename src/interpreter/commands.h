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

// sort.exe holds a file of up to kSortRunBytes in memory, with 16 bytes
// more a line: such a file is read to at most kMaxSortBytes and
// kMaxSortLines lines. A larger one is sorted in runs of that size kept in
// temporaries beside the target, and only a line longer than kMaxSortBytes
// is too large.
inline constexpr std::uint64_t kMaxSortBytes = 1u << 30;
inline constexpr std::size_t kMaxSortLines = 32u << 20;
inline constexpr std::size_t kSortRunBytes = 64u << 20;

struct Context {
  std::string driveFolder;  // the folder that plays drive C; empty: no drive C
  std::ostream& out;        // the console: messages, and sort output without /o
  FileSystem& files;        // the files beneath drive C
  // The text of one run of sort.exe; tests make it small to get many runs.
  std::size_t sortRunBytes = kSortRunBytes;
};

// Runs "sort.exe IN [/o OUT]" (sortLines, CR LF line ends) or "copy.exe SRC
// DST", names in either case and ".exe" optional, beneath drive C: a path
// that leads out or names no regular file is "Access denied", and a text
// with bytes behind its end mark is refused. The target is replaced whole,
// its mode kept without set-id bits (0600 when new). A failure prints one
// line on `context.out`. Returns 0 (also for an empty line), 1 when the
// target is as it was, kExitChangedThenFailed when only the sync of its
// folder failed after the rename.
int runLine(std::string_view line, const Context& context);

}  // namespace vortim::interpreter
