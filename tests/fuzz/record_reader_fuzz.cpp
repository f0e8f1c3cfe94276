// Reads arbitrary bytes as a database file, record by record, the way the
// flows do, and checks that it reads the same however the bytes come in
// blocks, that every record read survives being written and read again, and
// that a record holding any bytes at all writes as a line that reads back
// as that one record; that a line the writer-form look takes reads as
// the reader reads it and is the line the writer writes; and that the
// store's record reader reads the bytes exactly as the plain item reader
// does, whatever its source's blocks hold, and copies and passes over
// records many a call as a pass one record at a time does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/memory_blocks.h"
#include "fakes/reader_trace.h"
#include "fakes/reference_item_reader.h"
#include "fakes/writer_form_reference.h"
#include "store/file_check.h"
#include "store/record.h"
#include "store/record_line.h"
#include "store/writer_form.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

class ReferenceBlocks final : public vortim::BlockSource {
 public:
  ReferenceBlocks(std::string_view bytes, std::size_t maxCount)
      : bytes_(bytes), maxCount_(maxCount) {}

  std::size_t readBlock(std::span<std::uint8_t> space) override {
    require(space.size() == vortim::kBlockSize);
    // Once the data has ended the reader asks no more.
    require(!ended_);
    std::size_t count = std::min({space.size(), maxCount_, bytes_.size() - offset_});
    if (count > 0) std::memcpy(space.data(), bytes_.data() + offset_, count);
    offset_ += count;
    ended_ = count == 0;
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t maxCount_;
  std::size_t offset_ = 0;
  bool ended_ = false;
};

struct Reading {
  std::vector<vortim::PersonRecord> records;
  vortim::ReadFailure failure = vortim::ReadFailure::None;
  std::optional<vortim::HiddenBytes> hidden;
};

Reading readAll(std::string_view content, std::size_t maxCount) {
  ReferenceBlocks blocks(content, maxCount);
  vortim::ReferenceItemReader reader;
  vortim::PersonRecord record{};
  Reading reading;
  // As the dialogues read: the end tested first. Every record takes at
  // least one byte, so this ends.
  while (!reader.atEnd(blocks)) {
    reading.failure = reader.readRecord(blocks, record);
    if (reading.failure != vortim::ReadFailure::None) break;
    reading.records.push_back(record);
  }
  require(reading.records.size() <= content.size());
  reading.hidden = reader.hiddenBytes();
  return reading;
}

bool sameRecord(const vortim::PersonRecord& a, const vortim::PersonRecord& b) {
  for (vortim::Field field : vortim::kTextFields) {
    if (vortim::fieldText(a, field) != vortim::fieldText(b, field)) return false;
    if (vortim::recordText(a, field) != vortim::recordText(b, field)) return false;
  }
  return a.hoursWorked == b.hoursWorked;
}

// Writes `record` and reads the line back: it must be exactly one record,
// equal to `expected`.
void requireRoundTrip(const vortim::PersonRecord& record, const vortim::PersonRecord& expected) {
  std::string line = vortim::recordLine(record);
  bool wholeTexts = false;
  for (vortim::Field field : vortim::kTextFields) {
    wholeTexts = wholeTexts || record.wholeTexts.find(field) != nullptr;
  }
  require(line.size() >= 27 && (wholeTexts || line.size() <= 135));
  // Only the line end is a line end, so the sort keeps the line whole.
  require(line.find_first_of("\r\n") == line.size() - 2);
  require(line.find('\x1A') == std::string::npos);
  Reading back = readAll(line, vortim::kBlockSize);
  require(back.failure == vortim::ReadFailure::None);
  require(back.records.size() == 1 && sameRecord(back.records[0], expected));
}

// What the writer makes of a text, as it reads back.
std::string writtenForm(std::string_view text) {
  std::string written;
  for (char c : text) {
    if (c == '"') c = '\'';
    if (c == '\x1A' || c == '\r' || c == '\n') c = ' ';
    // The reader drops zero bytes.
    if (c != '\0') written += c;
  }
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  Reading whole = readAll(content, vortim::kBlockSize);
  // A short count from the source is just more blocks: the same records.
  for (std::size_t maxCount : {std::size_t{1}, std::size_t{7}, std::size_t{300}}) {
    Reading pieces = readAll(content, maxCount);
    require(pieces.failure == whole.failure && pieces.records.size() == whole.records.size());
    require(pieces.hidden.has_value() == whole.hidden.has_value());
    if (whole.hidden) {
      require(pieces.hidden->markOffset == whole.hidden->markOffset &&
              pieces.hidden->firstHidden == whole.hidden->firstHidden &&
              pieces.hidden->behindMark == whole.hidden->behindMark);
    }
    for (std::size_t i = 0; i < whole.records.size(); ++i) {
      require(sameRecord(pieces.records[i], whole.records[i]));
    }
  }

  // The record reader against the plain one, blocks long and short.
  {
    vortim::MemoryBlocks plainBlocks(content);
    vortim::ReferenceItemReader plain;
    const vortim::ReaderTrace expected = vortim::traceOf(plain, plainBlocks);
    for (std::size_t most : {vortim::MemoryBlocks::kNoLimit, std::size_t{1}, std::size_t{5},
                             std::size_t{64}, std::size_t{300}}) {
      vortim::MemoryBlocks blocks(content, most);
      vortim::RecordReader reader;
      require(vortim::traceOf(reader, blocks) == expected);
    }
  }
  // A pass's copies and passes over, many records a call, against the
  // plain reader one record at a time; the kept name is that of a record
  // the file holds, where it holds one.
  {
    std::string name =
        whole.records.size() > 1
            ? vortim::recordText(whole.records[whole.records.size() / 2], vortim::Field::LastName)
            : std::string("SMITH");
    struct Pass {
      std::optional<std::string_view> keep;
      bool copying;
      std::size_t most;
      std::size_t sinkBlock;
    };
    for (const Pass& pass :
         {Pass{std::nullopt, true, vortim::MemoryBlocks::kNoLimit, 300},
          Pass{name, true, 5, vortim::kReadBlockSize}, Pass{name, false, 64, 0}}) {
      vortim::MemoryBlocks plainBlocks(content, pass.most);
      vortim::ReferenceItemReader plain;
      const vortim::PassTrace expected =
          vortim::passOneByOne(plain, plainBlocks, pass.keep, pass.copying);
      vortim::MemoryBlocks blocks(content, pass.most);
      vortim::RecordReader reader;
      vortim::BlockedSink sink(pass.copying ? pass.sinkBlock : 1);
      require(
          vortim::passMismatch(expected, reader, blocks, pass.keep, pass.copying ? &sink : nullptr)
              .empty());
    }
  }
  // The bytes repeated past the end of the record reader's block, so that
  // its refill falls in every kind of item.
  if (size > 0 && size < 4096) {
    std::string repeated;
    while (repeated.size() < vortim::kReadBlockSize + 2 * size) repeated += content;
    vortim::MemoryBlocks plainBlocks(repeated);
    vortim::ReferenceItemReader plain;
    const vortim::ReaderTrace expected = vortim::traceOf(plain, plainBlocks);
    for (std::size_t most : {vortim::MemoryBlocks::kNoLimit, std::size_t{4099}}) {
      vortim::MemoryBlocks blocks(repeated, most);
      vortim::RecordReader reader;
      require(vortim::traceOf(reader, blocks) == expected);
      // Copies whose runs meet the block's end, once: each costs a trace.
      if (most != vortim::MemoryBlocks::kNoLimit) continue;
      vortim::MemoryBlocks plainPassBlocks(repeated, most);
      vortim::ReferenceItemReader plainPass;
      const vortim::PassTrace pass =
          vortim::passOneByOne(plainPass, plainPassBlocks, std::nullopt, true);
      vortim::MemoryBlocks passBlocks(repeated, most);
      vortim::RecordReader copier;
      vortim::BlockedSink sink(vortim::kReadBlockSize);
      require(vortim::passMismatch(pass, copier, passBlocks, std::nullopt, &sink).empty());
    }
  }

  // Hidden bytes: a Ctrl-Z with something else behind it, nothing else.
  std::size_t mark = content.find('\x1A');
  bool hidden = mark != std::string_view::npos &&
                content.find_first_not_of('\x1A', mark) != std::string_view::npos;
  require(hidden == whole.hidden.has_value() || whole.failure != vortim::ReadFailure::None);

  std::string rewritten;
  for (const vortim::PersonRecord& record : whole.records) {
    vortim::PersonRecord expected = record;
    for (vortim::Field field : vortim::kTextFields) {
      std::string text = vortim::recordText(record, field);
      // The end of data and dropped bytes never reach a field.
      require(text.find('\x1A') == std::string::npos);
      require(text.find('\0') == std::string::npos);
      vortim::storeItem(expected, field, writtenForm(text));
    }
    requireRoundTrip(record, expected);
    rewritten += vortim::recordLine(record);
  }

  // A file that the check finds sound is one the dialogues read as the
  // check does and the program rewrites byte for byte. Past a finding the
  // check goes on line by line where the reader runs on across line ends, so
  // their counts may part there.
  vortim::FileCheck check = vortim::checkDatabaseBytes(content);
  if (check.findings.empty()) {
    require(whole.failure == vortim::ReadFailure::None);
    require(check.records == whole.records.size());
    require(rewritten == content.substr(0, mark));
  }

  // The look that takes the writer's own lines without the reader, at the
  // start and behind the first line end, as a pass meets them.
  for (std::size_t start : {std::size_t{0}, content.find('\n') + 1}) {
    if (start > size) break;
    std::span<const std::uint8_t> bytes(data + start, size - start);
    vortim::PersonRecord fast{};
    std::size_t length = vortim::readWriterFormLine(bytes, fast);
    vortim::WriterFormLine look = vortim::lookAtWriterFormLine(bytes);
    require(look.length == length);
    if (length == 0) continue;
    std::string_view lastName = look.lastName(bytes.data());
    std::string_view line = content.substr(start, length);
    Reading alone = readAll(line, vortim::kBlockSize);
    require(alone.failure == vortim::ReadFailure::None && alone.records.size() == 1);
    require(sameRecord(alone.records[0], fast));
    std::string crLf(line.substr(0, length - look.lineEndLength));
    require(vortim::recordLine(fast) == crLf + "\r\n");
    require(lastName == vortim::recordText(fast, vortim::Field::LastName));
  }
  for (std::size_t at = 0; at + 64 <= size; at += 64) {
    vortim::WordMarks marks = vortim::markWord(data + at);
    vortim::WordMarks plain = vortim::markWordBytewise(data + at);
    require(marks.quotes == plain.quotes && marks.controls == plain.controls);
  }
  // The look and the extent are the reference look at every byte, the
  // block being all the input or its first part (its end cutting lines).
  for (std::size_t blockSize : {size, size / 2}) {
    std::span<const std::uint8_t> block(data, blockSize);
    for (std::size_t at = 0; at < blockSize; ++at) {
      vortim::WriterFormLine reference = vortim::referenceWriterFormLook(block.subspan(at));
      require(vortim::sameLook(vortim::lookAtWriterFormLine(block.subspan(at)), reference));
      require(vortim::sameExtent(vortim::measureWriterFormLine(block.subspan(at)), reference));
    }
  }

  // The input's bytes as the texts of one record, whatever they hold.
  vortim::PersonRecord raw{};
  std::size_t used = 0;
  for (vortim::Field field : vortim::kTextFields) {
    std::size_t width = vortim::fieldWidth(field);
    std::string_view text = content.substr(std::min(used, content.size()), width);
    vortim::storeField(raw, field, text);
    used += width;
  }
  if (size >= 2) std::memcpy(&raw.hoursWorked, data + size - 2, 2);
  vortim::PersonRecord expected = raw;
  for (vortim::Field field : vortim::kTextFields) {
    vortim::storeField(expected, field, writtenForm(vortim::fieldText(raw, field)));
  }
  requireRoundTrip(raw, expected);
  return 0;
}
