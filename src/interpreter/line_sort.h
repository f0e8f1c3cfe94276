// The order in which sort.exe writes the lines of a text: letter case folded,
// equal lines in their order. Lines are not copied: the order is a list of
// places in the text, 16 bytes a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortim::interpreter {

// Calls `emit` with each line of `text`, without its line end, in order of
// their bytes with a-z taken as A-Z, a line before every longer line that it
// begins, equal lines in their order. The data ends at the first Ctrl-Z, an
// LF inside a quoted item does not end its line (as the record reader takes
// items), and blank lines are left out. Past `maxLines` lines or 4 GiB of
// bytes: false, and nothing emitted.
bool sortLines(std::string_view text, std::size_t maxLines,
               const std::function<void(std::string_view)>& emit);

// Where bytes other than Ctrl-Z stand behind the first Ctrl-Z of `text`: the
// offset of that Ctrl-Z, nullopt when there are none. Such a text is
// damaged; sorting it would drop them.
std::optional<std::size_t> hiddenBytesAt(std::string_view text);

// Where a sort too large for one run keeps its sorted runs. Each call either
// does its work or throws; whatever was created is removed by the owner on
// every path.
class RunFiles {
 public:
  virtual ~RunFiles() = default;
  // A new empty run, open for writing; gives its number.
  virtual std::size_t create() = 0;
  virtual void write(std::size_t run, std::string_view bytes) = 0;
  // Written whole: reading starts at its first byte.
  virtual void rewind(std::size_t run) = 0;
  // Up to `size` bytes; 0 at its end.
  virtual std::size_t read(std::size_t run, char* into, std::size_t size) = 0;
  virtual void remove(std::size_t run) = 0;
};

struct SortLimits {
  std::size_t runBytes = std::size_t{64} << 20;  // text of one run in memory
  std::size_t runLines = std::size_t{32} << 20;  // lines of one run
  std::size_t maxLineBytes = std::size_t{1} << 30;
  std::size_t fanIn = 64;  // runs merged at once
};

// sortLines for a text taken a block at a time, in bounded memory: lines
// are gathered up to a run, a run that the input outgrows is sorted into
// `runs`, and the runs are merged, the earlier run first on equal lines.
// The text of a single run is sorted in memory, as sortLines does.
class BlockSort {
 public:
  BlockSort(RunFiles& runs, SortLimits limits) : runs_(runs), limits_(limits) {}
  BlockSort(const BlockSort&) = delete;
  BlockSort& operator=(const BlockSort&) = delete;

  // The next bytes of the text; false when a line is too long to hold or
  // a run cannot be sorted.
  bool feed(std::string_view bytes);
  // Emits every line in order; false as for feed, with nothing emitted.
  bool finish(const std::function<void(std::string_view)>& emit);

 private:
  bool cutRuns(bool all);
  bool sortRun(std::string_view text);
  void mergeInto(const std::vector<std::size_t>& from,
                 const std::function<void(std::string_view)>& emit);

  RunFiles& runs_;
  SortLimits limits_;
  std::string pending_;  // whole lines and the start of the next one
  std::size_t nextCut_ = 0;
  bool ended_ = false;  // the end mark was seen
  std::vector<std::size_t> sorted_;
};

}  // namespace vortim::interpreter
