// Everything a reader's caller can see of one reading of a file: each
// record read, field by field and whole texts too, where it began and
// where the reader stood behind it, whether its hours stood in quotes, the
// failure that ended the reading and the hidden bytes. Two readers that
// give the same trace for a file read it alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/record.h"
#include "store/record_line.h"

namespace vortim {

struct ReaderTrace {
  std::vector<std::string> records;    // the last as a failure left it
  std::vector<std::uint64_t> offsets;  // recordStart and offset of each record, in turn
  std::vector<bool> hoursQuoted;
  ReadFailure failure = ReadFailure::None;
  std::uint64_t endOffset = 0;
  std::optional<HiddenBytes> hidden;

  bool operator==(const ReaderTrace& other) const {
    auto same = [](const std::optional<HiddenBytes>& a, const std::optional<HiddenBytes>& b) {
      if (a.has_value() != b.has_value()) return false;
      return !a || (a->markOffset == b->markOffset && a->firstHidden == b->firstHidden &&
                    a->behindMark == b->behindMark);
    };
    return records == other.records && offsets == other.offsets &&
           hoursQuoted == other.hoursQuoted && failure == other.failure &&
           endOffset == other.endOffset && same(hidden, other.hidden);
  }
};

// Every byte of every field, and the text that each field gives.
inline std::string recordDump(const PersonRecord& record) {
  std::string dump;
  for (Field field : kTextFields) {
    dump += fieldText(record, field) + '|' + recordText(record, field) + '|';
  }
  return dump + std::to_string(record.hoursWorked);
}

// Reads as the flows do, the end tested after each record; at most `most`
// records, so that a reader that takes nothing cannot loop.
template <typename Reader>
ReaderTrace traceOf(Reader& reader, BlockSource& source, std::size_t most = 1u << 20) {
  ReaderTrace trace;
  PersonRecord record{};
  do {
    trace.failure = reader.readRecord(source, record);
    trace.offsets.push_back(reader.recordStart());
    trace.offsets.push_back(reader.offset());
    trace.hoursQuoted.push_back(reader.hoursQuoted());
    // After a failure, which fields it replaced.
    trace.records.push_back(recordDump(record));
    if (trace.failure != ReadFailure::None) break;
  } while (!reader.atEnd(source) && trace.records.size() < most);
  trace.endOffset = reader.offset();
  trace.hidden = reader.hiddenBytes();
  return trace;
}

}  // namespace vortim
