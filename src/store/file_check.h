// What `vortim --check` says of a database file: every line that the
// program would not take, or would change when it rewrites the file, read
// by the same reader as the dialogues. After a line that does not hold one
// record, the check goes on with the line behind it. Reads in blocks, so a
// file of any size is checked in little memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/record_line.h"

namespace vortim {

enum class FindingKind {
  DamagedItem,    // the reading stops here, as every dialogue would
  FewerItems,     // fewer than nine items: the next line's are read into the record
  MoreItems,      // more than nine items: those behind the ninth start a record
  DoubledQuote,   // "" inside a text, which ends the text and shifts the items
  TabsOnly,       // a line of tabs, read as the start of a record
  LongText,       // a text longer than its field
  Quote,          // a double quote in a text, written back as an apostrophe
  LineEndInText,  // a CR or LF inside a quoted text, written back as a blank
  SmallLetters,   // a last name that no search finds, capitals once rewritten
  QuotedHours,    // the hours in quotes ("40"): read as the number, written without them
  Rewritten,      // items that do not stand as the program writes them
  LfLineEnd,      // LF (or CR) alone, written back as CR LF
  NoLastLineEnd,  // the last line has no line end
  BlankLine,      // a line of nothing but blanks, left out when rewritten
  HiddenBytes,    // bytes behind the Ctrl-Z end mark: the file is damaged
  Utf8Mark,       // a UTF-8 byte-order mark at the start: the file is refused
};

struct Finding {
  std::uint64_t line;  // counted from 1; CR LF, LF and CR alone each end a line
  FindingKind kind;
  std::string what;
};

// The bytes of the file being checked, which the check may read again from
// an earlier place (the line behind one that did not read as a record).
class SeekableBlocks : public BlockSource {
 public:
  // The next readBlock gives the bytes from `offset` on.
  virtual void seek(std::uint64_t offset) = 0;
};

struct CheckCounts {
  std::uint64_t records = 0;
  std::uint64_t findings = 0;
};

// Checks the file that `source` reads from its start, handing each finding
// to `found` in file order (hidden bytes last) as soon as it is known.
CheckCounts checkDatabaseFile(SeekableBlocks& source, const std::function<void(Finding)>& found);

struct FileCheck {
  std::vector<Finding> findings;
  std::uint64_t records = 0;
};

// The same, of bytes in memory.
FileCheck checkDatabaseBytes(std::string_view bytes);

// "PATH:LINE: what", ending with LF, as compilers and grep -n write it.
std::string formatFinding(const Finding& finding, std::string_view path);

// The last line: "db.fil: 2 records, sound" or "..., 3 findings".
std::string formatSummary(const CheckCounts& counts, std::string_view name);

// Every finding, then the summary.
std::string formatCheck(const FileCheck& check, std::string_view path, std::string_view name);

}  // namespace vortim
