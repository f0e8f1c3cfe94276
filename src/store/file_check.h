// What `vortim --check` says of a database file: every line that the
// program would not take, or would change when it rewrites the file, read
// by the same reader as the dialogues. Pure: the file's bytes go in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortim {

enum class FindingKind {
  DamagedItem,    // the reading stops here, as every dialogue would
  LongText,       // a text longer than its field
  Quote,          // a double quote in a text, written back as an apostrophe
  LineEndInText,  // a CR or LF inside a quoted text, written back as a blank
  SmallLetters,   // a last name that no search finds, capitals once rewritten
  Rewritten,      // items that do not stand as the program writes them
  LfLineEnd,      // LF (or CR) alone, written back as CR LF
  NoLastLineEnd,  // the last line has no line end
  BlankLine,      // a line of nothing but blanks, left out when rewritten
  HiddenBytes,    // bytes behind the Ctrl-Z end mark: the file is damaged
};

struct Finding {
  std::uint64_t line;  // counted from 1
  FindingKind kind;
  std::string what;
};

struct FileCheck {
  std::vector<Finding> findings;  // in file order, hidden bytes last
  std::uint64_t records = 0;
};

FileCheck checkDatabaseBytes(std::string_view bytes);

// "line 3: ..." for each finding, then a summary line; every line ends with
// LF. `name` names the file in the summary.
std::string formatCheck(const FileCheck& check, std::string_view name);

}  // namespace vortim
