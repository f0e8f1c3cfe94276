// The benchmarks' database: COUNT person records, the same bytes on every
// run. Common last names with a middle initial (so many repeat), a tenth of
// them in small or mixed letters as files edited by hand have them, and in
// the middle of the file the one record with kUniqueLastName.
#pragma once

#include <string>
#include <string_view>

namespace vortim::bench {

// The last name that exactly one record has, and one that none has.
inline constexpr std::string_view kUniqueLastName = "QUIGGLEYZ";
inline constexpr std::string_view kAbsentLastName = "NOSUCHNAMEX";

enum class RecordFormat { Line, Rec };

// Line: record lines with CR LF, as the program writes them. Rec: the same
// records for GNU recutils, one field a line, a blank line behind each.
std::string databaseFile(long count, RecordFormat format = RecordFormat::Line);

}  // namespace vortim::bench
