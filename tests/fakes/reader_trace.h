// Everything a reader's caller can see of one reading of a file: each
// record read, field by field and whole texts too, where it began and
// where the reader stood behind it, whether its hours stood in quotes, the
// failure that ended the reading and the hidden bytes. Two readers that
// give the same trace for a file read it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"
#include "store/record_line.h"

namespace vortim {

inline bool sameHidden(const std::optional<HiddenBytes>& a, const std::optional<HiddenBytes>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->markOffset == b->markOffset && a->firstHidden == b->firstHidden &&
                a->behindMark == b->behindMark);
}

struct ReaderTrace {
  std::vector<std::string> records;    // the last as a failure left it
  std::vector<std::uint64_t> offsets;  // recordStart and offset of each record, in turn
  std::vector<bool> hoursQuoted;
  ReadFailure failure = ReadFailure::None;
  std::uint64_t endOffset = 0;
  std::optional<HiddenBytes> hidden;

  bool operator==(const ReaderTrace& other) const {
    return records == other.records && offsets == other.offsets &&
           hoursQuoted == other.hoursQuoted && failure == other.failure &&
           endOffset == other.endOffset && sameHidden(hidden, other.hidden);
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

// What a caller sees after each record of a pass that copies the records
// whose last name is not `keep` (or passes over them, when `sink` is
// null) and stops at the first that has it, read one at a time by a
// reader that has only readRecord: the record as it then stands, where it
// began and where the reader stood, and what the pass made of it.
struct PassStep {
  std::string record;
  std::uint64_t recordStart = 0;
  std::uint64_t offset = 0;
  bool hoursQuoted = false;
  bool kept = false;
  ReadFailure failure = ReadFailure::None;
  bool operator==(const PassStep&) const = default;
};

struct PassTrace {
  std::vector<PassStep> steps;
  std::string copied;  // the lines written
  bool asTheyStand = true;
  std::optional<HiddenBytes> hidden;  // once the pass has ended
};

template <typename Reader>
PassTrace passOneByOne(Reader& reader, BlockSource& source, std::optional<std::string_view> keep,
                       bool copying) {
  PassTrace trace;
  PersonRecord record{};
  while (!reader.atEnd(source)) {
    PassStep step;
    step.failure = reader.readRecord(source, record);
    step.kept = step.failure == ReadFailure::None && keep && recordsMatch(*keep, record);
    if (step.failure == ReadFailure::None && !step.kept && copying) {
      upperCaseLastNameInPlace(record);
      std::string line = recordLine(record);
      trace.asTheyStand = trace.asTheyStand &&
                          copiesAsItStands(std::span(
                              reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
      trace.copied += line;
    }
    step.record = recordDump(record);
    step.recordStart = reader.recordStart();
    step.offset = reader.offset();
    step.hoursQuoted = reader.hoursQuoted();
    trace.steps.push_back(step);
    if (step.failure != ReadFailure::None || step.kept) return trace;
  }
  trace.hidden = reader.hiddenBytes();
  return trace;
}

// A sink whose block of `blockSize` bytes goes out when it fills, keeping
// every byte it is given.
class BlockedSink final : public LineSink {
 public:
  explicit BlockedSink(std::size_t blockSize) : blockSize_(blockSize) {}
  std::size_t room() override { return blockSize_ - fill_; }
  void put(std::span<const std::uint8_t> piece, bool pieceAsItStands) override {
    bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    asTheyStand = asTheyStand && pieceAsItStands;
    putInCall = true;
    fill_ += piece.size();
    if (fill_ >= blockSize_) {
      fill_ %= blockSize_;
      ++blocksOut;
    }
  }
  std::string bytes;
  bool asTheyStand = true;
  std::size_t blocksOut = 0;
  bool putInCall = false;  // cleared by the caller around each call

 private:
  std::size_t blockSize_;
  std::size_t fill_ = 0;
};

// The same pass through copyRecords (or skipRecords), many records a call,
// held to `expected`: after each call the record, the offsets and the
// failure are those of the one-by-one pass after as many records, a block
// goes out only in a call that copies one record, the file is not read
// once a call has put a line (a failed read would cost the lines), and the
// lines and hidden bytes are the same. Gives what differs first, or
// nothing; `calls` counts the calls made.
inline std::string passMismatch(const PassTrace& expected, RecordReader& reader, BlockSource& file,
                                std::optional<std::string_view> keep, BlockedSink* sink,
                                std::size_t* calls = nullptr) {
  struct Watched final : BlockSource {
    BlockSource& file;
    BlockedSink* sink;
    bool readAfterPut = false;
    Watched(BlockSource& f, BlockedSink* s) : file(f), sink(s) {}
    std::size_t readBlock(std::span<std::uint8_t> space) override {
      readAfterPut = readAfterPut || (sink && sink->putInCall);
      return file.readBlock(space);
    }
  } source(file, sink);
  PersonRecord record{};
  std::size_t taken = 0;
  std::size_t made = 0;
  bool ended = false;
  while (!reader.atEnd(source)) {
    if (made > 4 * expected.steps.size() + 4) return "calls that take nothing";
    ++made;
    std::size_t out = sink ? sink->blocksOut : 0;
    if (sink) sink->putInCall = false;
    CopiedRecords call = sink ? reader.copyRecords(source, keep, *sink, record)
                              : reader.skipRecords(source, keep.value_or(""), record);
    if (source.readAfterPut) return "the file was read after a line was put";
    if (sink) sink->putInCall = false;  // the caller's atEnd may read on
    if (sink && sink->blocksOut != out && call.count != 1) {
      return "a block went out in a call of " + std::to_string(call.count) + " records";
    }
    if (call.count > 0 && (call.matchRead || call.failure != ReadFailure::None)) {
      return "records given with a match or a failure";
    }
    taken += call.count + (call.matchRead || call.failure != ReadFailure::None);
    if (taken == 0) return "a call that takes nothing";
    if (taken > expected.steps.size()) return "more records than one by one";
    const PassStep& step = expected.steps[taken - 1];
    PassStep seen{recordDump(record),   reader.recordStart(), reader.offset(),
                  reader.hoursQuoted(), call.matchRead,       call.failure};
    if (!(seen == step)) {
      return "after record " + std::to_string(taken) + ": " + seen.record + " at " +
             std::to_string(seen.recordStart) + "-" + std::to_string(seen.offset) + " against " +
             step.record + " at " + std::to_string(step.recordStart) + "-" +
             std::to_string(step.offset);
    }
    if (call.matchRead || call.failure != ReadFailure::None) {
      ended = true;
      break;
    }
  }
  if (calls) *calls = made;
  if (taken != expected.steps.size()) return "records left unread";
  if (sink && (sink->bytes != expected.copied || sink->asTheyStand != expected.asTheyStand)) {
    return "the lines written differ";
  }
  if (!ended && !sameHidden(reader.hiddenBytes(), expected.hidden)) return "the hidden bytes";
  return "";
}

}  // namespace vortim
