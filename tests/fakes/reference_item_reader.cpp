#include "fakes/reference_item_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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

// A whole number of at most five digits, a minus sign before it or not,
// within -32768 to 32767: read as the number syntax reads it, only sooner.
bool plainInteger(std::string_view item, std::int16_t& value) {
  bool negative = item.starts_with('-');
  if (negative) item.remove_prefix(1);
  if (item.empty() || item.size() > 5) return false;
  int magnitude = 0;
  for (char c : item) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
  }
  int signedValue = negative ? -magnitude : magnitude;
  if (signedValue < -32768 || signedValue > 32767) return false;
  value = static_cast<std::int16_t>(signedValue);
  return true;
}

}  // namespace

// The common case inline: a byte held, and not the end mark.
inline int ReferenceItemReader::peek(BlockSource& source) {
  if (position_ < fill_ && moreData_ && block_[position_] != kCtrlZ) return block_[position_];
  return peekSlowly(source);
}

int ReferenceItemReader::peekSlowly(BlockSource& source) {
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
void ReferenceItemReader::lookBehindMark(BlockSource& source) {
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

int ReferenceItemReader::take(BlockSource& source) {
  int byte = peek(source);
  if (byte != kEnd) ++position_;
  return byte;
}

void ReferenceItemReader::skipToEnd(BlockSource& source) {
  while (peek(source) != kEnd) {
    const void* mark = std::memchr(block_.data() + position_, kCtrlZ, fill_ - position_);
    position_ =
        mark ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - block_.data())
             : fill_;
  }
}

template <typename Stop>
std::size_t ReferenceItemReader::runEnd(Stop stop) const {
  std::size_t at = position_;
  while (at < fill_ && !stop(block_[at])) ++at;
  return at;
}

bool ReferenceItemReader::atEnd(BlockSource& source) { return skipGap(source) == kEnd; }

// The byte behind the blanks at the read position, not taken.
int ReferenceItemReader::skipBlanks(BlockSource& source) {
  int next = peek(source);
  while (next == kBlank) {
    ++position_;
    next = peek(source);
  }
  return next;
}

// Where a record would begin: blank lines carry none.
int ReferenceItemReader::skipGap(BlockSource& source) {
  int next = peek(source);
  while (next == kBlank || next == kCr || next == kLf) {
    ++position_;
    next = peek(source);
  }
  return next;
}

// Behind an item: a comma, an LF, or a CR with the LF directly behind it,
// ends it; any other byte starts the next item.
void ReferenceItemReader::takeItemEnd(BlockSource& source) {
  int next = skipBlanks(source);
  if (next == kComma || next == kLf) {
    ++position_;
  } else if (next == kCr) {
    ++position_;
    if (peek(source) == kLf) ++position_;
  }
}

// The text goes to item_; false when the data ended before the item.
bool ReferenceItemReader::readText(BlockSource& source) {
  item_.clear();
  int next = skipBlanks(source);
  if (next == kEnd) return false;

  if (next == kQuote) {
    ++position_;
    // The text goes in runs: up to the closing quote, a zero byte (dropped)
    // or a Ctrl-Z (the end of data, which peek meets).
    while (peek(source) != kEnd) {
      std::size_t end = runEnd([](std::uint8_t b) { return b == kQuote || b == 0 || b == kCtrlZ; });
      item_.append(reinterpret_cast<const char*>(block_.data() + position_), end - position_);
      position_ = end;
      if (end == fill_ || block_[end] == kCtrlZ) continue;
      ++position_;
      if (block_[end] == kQuote) break;
    }
    takeItemEnd(source);
    return true;
  }

  for (;;) {
    if (peek(source) == kEnd) break;
    std::size_t end = runEnd([](std::uint8_t b) {
      return b == kComma || b == kCr || b == kLf || b == 0 || b == kCtrlZ;
    });
    item_.append(reinterpret_cast<const char*>(block_.data() + position_), end - position_);
    position_ = end;
    if (end == fill_ || block_[end] == kCtrlZ) continue;
    std::uint8_t byte = block_[position_++];
    if (byte == 0) continue;
    if (byte == kCr && peek(source) == kLf) ++position_;
    break;
  }
  item_.erase(0, std::min(item_.size(), item_.find_first_not_of(kTab)));
  item_.erase(std::min(item_.size(), item_.find_last_not_of(' ') + 1));
  return true;
}

ReadFailure ReferenceItemReader::readInteger(BlockSource& source, std::int16_t& value) {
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
    if (std::int16_t plain = 0; plainInteger(inner, plain)) {
      hoursQuoted_ = true;
      value = plain;
      return ReadFailure::None;
    }
    if (inner.find_first_of("0123456789") != std::string_view::npos &&
        scanNumber(inner).end == inner.size()) {
      number = inner;
      hoursQuoted_ = true;
    }
  }
  // Most hours are a plain whole number; the number syntax takes the rest.
  if (std::int16_t plain = 0; plainInteger(number, plain)) {
    value = plain;
    return ReadFailure::None;
  }
  NumberScan scan = scanNumber(number);
  if (scan.failure == NumberFailure::TypeMismatch) return ReadFailure::TypeMismatch;
  if (scan.failure != NumberFailure::None ||
      roundToInteger16(scan.value, value) != NumberFailure::None) {
    return ReadFailure::Overflow;
  }
  return ReadFailure::None;
}

ReadFailure ReferenceItemReader::readRecord(BlockSource& source, PersonRecord& record) {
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
