#include "store/item_reader.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

int ItemReader::peek(BlockSource& source) {
  if (!moreData_) return kEnd;
  if (position_ == fill_) {
    blockStart_ += fill_;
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
    lookBehindMark(source);
    return kEnd;
  }
  return byte;
}

// Reads on to the physical end; the read position stays at the mark.
void ItemReader::lookBehindMark(BlockSource& source) {
  std::uint64_t mark = offset();
  EndMarkScan scan(mark);
  scan.feed(std::span(block_.data() + position_, fill_ - position_));
  for (;;) {
    fill_ = std::min(source.readBlock(block_), block_.size());
    if (fill_ == 0) break;
    scan.feed(std::span(block_.data(), fill_));
  }
  hidden_ = scan.hidden();
  blockStart_ = mark;
  position_ = 0;
  fill_ = 0;
}

int ItemReader::take(BlockSource& source) {
  int byte = peek(source);
  if (byte != kEnd) ++position_;
  return byte;
}

void ItemReader::skipToEnd(BlockSource& source) {
  while (peek(source) != kEnd) {
    const void* mark = std::memchr(block_.data() + position_, kCtrlZ, fill_ - position_);
    position_ =
        mark ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - block_.data())
             : fill_;
  }
}

bool ItemReader::atEnd(BlockSource& source) { return skipGap(source) == kEnd; }

// The byte behind the blanks at the read position, not taken.
int ItemReader::skipBlanks(BlockSource& source) {
  int next = peek(source);
  while (next == kBlank) {
    ++position_;
    next = peek(source);
  }
  return next;
}

// Where a record would begin: blank lines carry none.
int ItemReader::skipGap(BlockSource& source) {
  int next = peek(source);
  while (next == kBlank || next == kCr || next == kLf) {
    ++position_;
    next = peek(source);
  }
  return next;
}

// Behind an item: a comma, an LF, or a CR with the LF directly behind it,
// ends it; any other byte starts the next item.
void ItemReader::takeItemEnd(BlockSource& source) {
  int next = skipBlanks(source);
  if (next == kComma || next == kLf) {
    ++position_;
  } else if (next == kCr) {
    ++position_;
    if (peek(source) == kLf) ++position_;
  }
}

// The text goes to item_; false when the data ended before the item.
bool ItemReader::readText(BlockSource& source) {
  item_.clear();
  int next = skipBlanks(source);
  if (next == kEnd) return false;

  if (next == kQuote) {
    ++position_;
    for (int byte = take(source); byte != kEnd && byte != kQuote; byte = take(source)) {
      if (byte != 0) item_ += static_cast<char>(byte);
    }
    takeItemEnd(source);
    return true;
  }

  for (int byte = take(source); byte != kEnd && byte != kComma && byte != kLf;
       byte = take(source)) {
    if (byte == kCr) {
      if (peek(source) == kLf) ++position_;
      break;
    }
    if (byte != 0) item_ += static_cast<char>(byte);
  }
  item_.erase(0, std::min(item_.size(), item_.find_first_not_of(kTab)));
  item_.erase(std::min(item_.size(), item_.find_last_not_of(' ') + 1));
  return true;
}

ReadFailure ItemReader::readInteger(BlockSource& source, std::int16_t& value) {
  item_.clear();
  int next = skipBlanks(source);
  if (next == kEnd) return ReadFailure::PastEnd;

  for (int byte = peek(source); byte != kEnd; byte = peek(source)) {
    if (byte == kBlank || byte == kComma || byte == kCr || byte == kLf) break;
    ++position_;
    if (byte != 0) item_ += static_cast<char>(byte);
  }
  takeItemEnd(source);

  // Other tools put every item in quotes ("40"): such an item reads as its
  // number when it is one, whole. Any other item reads as it stands.
  std::string_view number = item_;
  hoursQuoted_ = false;
  if (number.size() > 2 && number.front() == '"' && number.back() == '"') {
    std::string_view inner = number.substr(1, number.size() - 2);
    if (inner.find_first_of("0123456789") != std::string_view::npos &&
        scanNumber(inner).end == inner.size()) {
      number = inner;
      hoursQuoted_ = true;
    }
  }
  NumberScan scan = scanNumber(number);
  if (scan.failure == NumberFailure::TypeMismatch) return ReadFailure::TypeMismatch;
  if (scan.failure != NumberFailure::None ||
      roundToInteger16(scan.value, value) != NumberFailure::None) {
    return ReadFailure::Overflow;
  }
  return ReadFailure::None;
}

ReadFailure ItemReader::readRecord(BlockSource& source, PersonRecord& record) {
  skipGap(source);
  recordStart_ = offset();
  for (Field field : kLineTextFields) {
    if (!readText(source)) return ReadFailure::PastEnd;
    storeItem(record, field, item_);
  }
  if (ReadFailure failure = readInteger(source, record.hoursWorked); failure != ReadFailure::None) {
    return failure;
  }
  if (!readText(source)) return ReadFailure::PastEnd;
  storeItem(record, Field::Phone, item_);
  return ReadFailure::None;
}

}  // namespace vortim
