#include "store/item_reader.h"

#include <algorithm>
#include <bit>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/number_syntax.h"

namespace vortim {

namespace {

constexpr int kEnd = -1;
constexpr std::uint8_t kQuote = '"';
constexpr std::uint8_t kComma = ',';
constexpr std::uint8_t kBlank = ' ';
constexpr char kTab = '\t';
constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';

template <std::uint8_t... kStops>
const std::uint8_t* firstOfBytewise(const std::uint8_t* at, const std::uint8_t* end) {
  while (at != end && !((*at == kStops) || ...)) ++at;
  return at;
}

template <std::uint8_t... kStops>
inline const std::uint8_t* firstOf(const std::uint8_t* at, const std::uint8_t* end) {
#if defined(__SSE2__)
  for (; end - at >= 16; at += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(kStops))))),
     ...);
    if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits))) {
      return at + std::countr_zero(mask);
    }
  }
#endif
  return firstOfBytewise<kStops...>(at, end);
}

// The bytes that end an item of each kind. A zero byte is dropped from the
// item and a Ctrl-Z ends the data, so both stop every search.
template <ItemKind kKind, bool kBytewise = false>
const std::uint8_t* itemEnd(const std::uint8_t* at, const std::uint8_t* end) {
  constexpr std::uint8_t z = kCtrlZ;
  if constexpr (kBytewise) {
    if constexpr (kKind == ItemKind::QuotedText) return firstOfBytewise<kQuote, 0, z>(at, end);
    if constexpr (kKind == ItemKind::Text) return firstOfBytewise<kComma, kCr, kLf, 0, z>(at, end);
    if constexpr (kKind == ItemKind::Hours) {
      return firstOfBytewise<kBlank, kComma, kCr, kLf, 0, z>(at, end);
    }
  } else {
    if constexpr (kKind == ItemKind::QuotedText) return firstOf<kQuote, 0, z>(at, end);
    if constexpr (kKind == ItemKind::Text) return firstOf<kComma, kCr, kLf, 0, z>(at, end);
    if constexpr (kKind == ItemKind::Hours) return firstOf<kBlank, kComma, kCr, kLf, 0, z>(at, end);
  }
}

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

// The hours item's bytes as a number; `quoted` when it stood in quotes.
ReadFailure hoursOf(std::string_view item, std::int16_t& value, bool& quoted) {
  // Other tools put every item in quotes ("40"): such an item reads as its
  // number when it is one, whole. Any other item reads as it stands.
  std::string_view number = item;
  quoted = false;
  if (number.size() > 2 && number.front() == '"' && number.back() == '"') {
    std::string_view inner = number.substr(1, number.size() - 2);
    if (std::int16_t plain = 0; plainInteger(inner, plain)) {
      quoted = true;
      value = plain;
      return ReadFailure::None;
    }
    if (inner.find_first_of("0123456789") != std::string_view::npos &&
        scanNumber(inner).end == inner.size()) {
      number = inner;
      quoted = true;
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

std::string_view between(const std::uint8_t* from, const std::uint8_t* to) {
  return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
}

}  // namespace

const std::uint8_t* findItemEnd(ItemKind kind, const std::uint8_t* at, const std::uint8_t* end) {
  switch (kind) {
    case ItemKind::QuotedText:
      return itemEnd<ItemKind::QuotedText>(at, end);
    case ItemKind::Text:
      return itemEnd<ItemKind::Text>(at, end);
    case ItemKind::Hours:
      return itemEnd<ItemKind::Hours>(at, end);
  }
  return end;
}

const std::uint8_t* findItemEndBytewise(ItemKind kind, const std::uint8_t* at,
                                        const std::uint8_t* end) {
  switch (kind) {
    case ItemKind::QuotedText:
      return itemEnd<ItemKind::QuotedText, true>(at, end);
    case ItemKind::Text:
      return itemEnd<ItemKind::Text, true>(at, end);
    case ItemKind::Hours:
      return itemEnd<ItemKind::Hours, true>(at, end);
  }
  return end;
}

// The record reader whose bytes are read, and where it reads on from.
struct ItemReader::Held {
  RecordReader& in;
  BlockSource& source;
};

bool ItemReader::atLineStart(const RecordReader& in) const {
  return moreData_ && in.position_ > 0 && in.bytes_[in.position_ - 1] == kLf;
}

// The common case inline: a byte held, and not the end mark.
inline int ItemReader::peek(Held& held) {
  RecordReader& in = held.in;
  if (in.position_ < in.fill_ && moreData_ && in.bytes_[in.position_] != kCtrlZ) {
    return in.bytes_[in.position_];
  }
  return peekSlowly(held);
}

int ItemReader::peekSlowly(Held& held) {
  RecordReader& in = held.in;
  if (!moreData_) return kEnd;
  if (in.position_ == in.fill_ && !in.refill(held.source)) {
    moreData_ = false;
    return kEnd;
  }
  std::uint8_t byte = in.bytes_[in.position_];
  if (byte == kCtrlZ) {
    moreData_ = false;
    lookBehindMark(held);
    return kEnd;
  }
  return byte;
}

// Reads on to the physical end; the read position stays at the mark.
void ItemReader::lookBehindMark(Held& held) {
  RecordReader& in = held.in;
  std::uint64_t mark = in.bufferStart_ + in.position_;
  EndMarkScan scan(mark);
  scan.feed(std::span(in.bytes_.data() + in.position_, in.fill_ - in.position_));
  while (!in.physicalEnd_) {
    std::size_t count = held.source.readBlock(std::span(in.bytes_));
    if (count == 0) in.physicalEnd_ = true;
    scan.feed(std::span(in.bytes_.data(), count));
  }
  hidden_ = scan.hidden();
  in.bufferStart_ = mark;
  in.position_ = 0;
  in.fill_ = 0;
}

bool ItemReader::atEnd(RecordReader& in, BlockSource& source) {
  Held held{in, source};
  return skipGap(held) == kEnd;
}

// The byte behind the blanks at the read position, not taken.
inline int ItemReader::skipBlanks(Held& held) {
  int next = peek(held);
  while (next == kBlank) {
    ++held.in.position_;
    next = peek(held);
  }
  return next;
}

// Where a record would begin: blank lines carry none.
inline int ItemReader::skipGap(Held& held) {
  int next = peek(held);
  while (next == kBlank || next == kCr || next == kLf) {
    ++held.in.position_;
    next = peek(held);
  }
  return next;
}

// Behind an item: a comma, an LF, or a CR with the LF directly behind it,
// ends it; any other byte starts the next item.
inline void ItemReader::takeItemEnd(Held& held) {
  int next = skipBlanks(held);
  if (next == kComma || next == kLf) {
    ++held.in.position_;
  } else if (next == kCr) {
    ++held.in.position_;
    if (peek(held) == kLf) ++held.in.position_;
  }
}

// The bytes of the item at the read position up to the byte that ends it,
// which is left there, or up to the end of data; zero bytes dropped. The
// text stands in the buffer until the next read, or in pieces_ until the
// next item.
template <ItemKind kKind>
inline std::string_view ItemReader::readItem(Held& held) {
  RecordReader& in = held.in;
  bool inPieces = false;
  for (;;) {
    const std::uint8_t* bytes = in.bytes_.data();
    const std::uint8_t* from = bytes + in.position_;
    const std::uint8_t* end = bytes + in.fill_;
    const std::uint8_t* stop = itemEnd<kKind>(from, end);
    in.position_ = static_cast<std::size_t>(stop - bytes);
    if (stop != end && *stop != 0 && *stop != kCtrlZ) {
      if (!inPieces) return between(from, stop);
      pieces_.append(between(from, stop));
      return pieces_;
    }
    if (!inPieces) {
      pieces_.clear();
      inPieces = true;
    }
    pieces_.append(between(from, stop));
    if (stop != end && *stop == 0) {
      ++in.position_;
      continue;
    }
    // The end of the bytes held, or the mark: peek reads on or ends the data.
    if (peek(held) == kEnd) return pieces_;
  }
}

// False when the data ended before the item.
inline bool ItemReader::readText(Held& held, PersonRecord& record, Field field,
                                 std::string_view& stored) {
  RecordReader& in = held.in;
  int next = skipBlanks(held);
  if (next == kEnd) return false;

  if (next == kQuote) {
    ++in.position_;
    std::string_view text = readItem<ItemKind::QuotedText>(held);
    if (in.position_ < in.fill_) ++in.position_;  // the closing quote
    stored = storeItem(record, field, text);
    takeItemEnd(held);
    return true;
  }

  std::string_view text = readItem<ItemKind::Text>(held);
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(kTab)));
  text.remove_suffix(text.size() - std::min(text.size(), text.find_last_not_of(' ') + 1));
  stored = storeItem(record, field, text);
  if (in.position_ < in.fill_) {
    std::uint8_t byte = in.bytes_[in.position_++];
    if (byte == kCr && peek(held) == kLf) ++in.position_;
  }
  return true;
}

inline ReadFailure ItemReader::readInteger(Held& held, std::int16_t& value) {
  if (skipBlanks(held) == kEnd) return ReadFailure::PastEnd;
  ReadFailure failure = hoursOf(readItem<ItemKind::Hours>(held), value, hoursQuoted_);
  takeItemEnd(held);
  return failure;
}

ReadFailure ItemReader::readRecord(RecordReader& in, BlockSource& source, PersonRecord& record,
                                   RecordTexts* texts) {
  Held held{in, source};
  skipGap(held);
  recordStart_ = in.bufferStart_ + in.position_;
  RecordTexts stored;
  for (Field field : kLineTextFields) {
    if (!readText(held, record, field, stored.texts[static_cast<std::size_t>(field)])) {
      return ReadFailure::PastEnd;
    }
  }
  if (ReadFailure failure = readInteger(held, record.hoursWorked); failure != ReadFailure::None) {
    return failure;
  }
  if (!readText(held, record, Field::Phone, stored.texts[static_cast<std::size_t>(Field::Phone)])) {
    return ReadFailure::PastEnd;
  }
  if (texts) {
    stored.hoursWorked = record.hoursWorked;
    *texts = stored;
  }
  return ReadFailure::None;
}

}  // namespace vortim
