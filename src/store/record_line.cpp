#include "store/record_line.h"

#include <algorithm>

#include "runtime/number_syntax.h"

namespace vortim {

namespace {

constexpr int kEnd = -1;
constexpr int kQuote = '"';
constexpr int kComma = ',';
constexpr int kBlank = ' ';
constexpr char kTab = '\t';
constexpr int kCr = '\r';
constexpr int kLf = '\n';
// No field is wider; the rest of a longer item is read and dropped.
constexpr std::size_t kMaxItemText = 255;

constexpr std::array kLineFields{Field::LastName, Field::FirstName, Field::Address, Field::City,
                                 Field::State,    Field::Dept,      Field::Ssn};

std::string writtenText(const PersonRecord& record, Field field) {
  std::string text = fieldText(record, field);
  for (char& c : text) {
    if (c == '"') c = '\'';
    if (c == static_cast<char>(kCtrlZ)) c = ' ';
  }
  return trimTrailingBlanks(text);
}

void appendQuoted(std::string& line, const std::string& text) {
  line += '"';
  line += text;
  line += '"';
}

}  // namespace

std::string recordLine(const PersonRecord& record) {
  std::string line;
  line.reserve(135);
  for (Field field : kLineFields) {
    appendQuoted(line, writtenText(record, field));
    line += ',';
  }
  line += std::to_string(record.hoursWorked);
  line += ',';
  appendQuoted(line, writtenText(record, Field::Phone));
  line += "\r\n";
  return line;
}

int RecordReader::peek(BlockSource& source) {
  if (!moreData_) return kEnd;
  if (position_ == fill_) {
    fill_ = std::min(source.readBlock(block_), block_.size());
    position_ = 0;
    if (fill_ == 0) {
      moreData_ = false;
      return kEnd;
    }
  }
  std::uint8_t byte = block_[position_];
  if (byte == kCtrlZ) {
    moreData_ = false;
    return kEnd;
  }
  return byte;
}

int RecordReader::take(BlockSource& source) {
  int byte = peek(source);
  if (byte != kEnd) ++position_;
  return byte;
}

bool RecordReader::atEnd(BlockSource& source) { return peek(source) == kEnd; }

// The byte behind the blanks at the read position, not taken.
int RecordReader::skipBlanks(BlockSource& source) {
  int next = peek(source);
  while (next == kBlank) {
    ++position_;
    next = peek(source);
  }
  return next;
}

// Behind an item: a comma, or a CR with the LF directly behind it, ends it;
// any other byte starts the next item.
void RecordReader::takeItemEnd(BlockSource& source) {
  int next = skipBlanks(source);
  if (next == kComma) {
    ++position_;
  } else if (next == kCr) {
    ++position_;
    if (peek(source) == kLf) ++position_;
  }
}

void RecordReader::keep(std::uint8_t byte) {
  if (item_.size() < kMaxItemText) item_ += static_cast<char>(byte);
}

// The text goes to item_; false when the data ended before the item.
bool RecordReader::readText(BlockSource& source) {
  item_.clear();
  int next = skipBlanks(source);
  if (next == kEnd) return false;

  if (next == kQuote) {
    ++position_;
    for (int byte = take(source); byte != kEnd && byte != kQuote; byte = take(source)) {
      if (byte != 0) keep(static_cast<std::uint8_t>(byte));
    }
    takeItemEnd(source);
    return true;
  }

  bool behindLf = false;
  for (int byte = take(source); byte != kEnd && byte != kComma; byte = take(source)) {
    if (byte == kCr && !behindLf) {
      if (peek(source) == kLf) ++position_;
      break;
    }
    bool dropped = byte == 0 || byte == kLf || byte == kCr;
    behindLf = byte == kLf;
    if (!dropped) keep(static_cast<std::uint8_t>(byte));
  }
  std::size_t start = item_.find_first_not_of(kTab);
  if (start == std::string::npos) {
    item_.clear();
  } else {
    item_ = trimTrailingBlanks(std::string_view(item_).substr(start));
  }
  return true;
}

ReadFailure RecordReader::readInteger(BlockSource& source, std::int16_t& value) {
  item_.clear();
  int next = skipBlanks(source);
  if (next == kEnd) return ReadFailure::PastEnd;

  bool behindLf = false;
  for (int byte = peek(source); byte != kEnd; byte = peek(source)) {
    if (byte == kBlank || byte == kComma || (byte == kCr && !behindLf)) break;
    ++position_;
    behindLf = byte == kLf;
    if (byte != 0 && byte != kCr) item_ += static_cast<char>(byte);
  }
  takeItemEnd(source);

  NumberScan scan = scanNumber(item_);
  if (scan.failure == NumberFailure::TypeMismatch) return ReadFailure::TypeMismatch;
  if (scan.failure != NumberFailure::None ||
      roundToInteger16(scan.value, value) != NumberFailure::None) {
    return ReadFailure::Overflow;
  }
  return ReadFailure::None;
}

ReadFailure RecordReader::readRecord(BlockSource& source, PersonRecord& record) {
  for (Field field : kLineFields) {
    if (!readText(source)) return ReadFailure::PastEnd;
    storeField(record, field, item_);
  }
  if (ReadFailure failure = readInteger(source, record.hoursWorked); failure != ReadFailure::None) {
    return failure;
  }
  if (!readText(source)) return ReadFailure::PastEnd;
  storeField(record, Field::Phone, item_);
  return ReadFailure::None;
}

}  // namespace vortim
