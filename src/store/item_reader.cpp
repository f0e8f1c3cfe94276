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
// within -32768 to 32767, and a point and zeros behind it or not (40.0,
// as other tools write hours): read as the number syntax reads it, only
// sooner.
bool plainInteger(std::string_view item, std::int16_t& value) {
  if (std::size_t point = item.find('.'); point != std::string_view::npos) {
    if (point + 1 == item.size() || item.find_first_not_of('0', point + 1) != item.npos) {
      return false;
    }
    item = item.substr(0, point);
  }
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

// Where the item reader stands in the record reader's bytes: the read
// position and the end of the bytes held, which `in` learns back when a
// call ends or before it reads on. `moved` once the bytes held have been
// read on, or an item went to pieces_, since the record began: the texts
// then no longer all stand where they were read.
struct ItemReader::Cursor {
  RecordReader& in;
  BlockSource& source;
  const std::uint8_t* bytes;
  std::size_t at;
  std::size_t fill;
  bool moved = false;

  Cursor(RecordReader& reader, BlockSource& from)
      : in(reader),
        source(from),
        bytes(reader.bytes_.data()),
        at(reader.position_),
        fill(reader.fill_) {}
  ~Cursor() { in.position_ = at; }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
};

bool ItemReader::atLineStart(const RecordReader& in) const {
  return moreData_ && in.position_ > 0 && in.bytes_[in.position_ - 1] == kLf;
}

// The common case inline: a byte held, and not the end mark. Once the data
// has ended nothing is held.
[[gnu::always_inline]] inline int ItemReader::peek(Cursor& c) {
  if (c.at < c.fill && c.bytes[c.at] != kCtrlZ) return c.bytes[c.at];
  return peekSlowly(c);
}

int ItemReader::peekSlowly(Cursor& c) {
  if (!moreData_) return kEnd;
  if (heldOnly_ && (c.at == c.fill || c.bytes[c.at] == kCtrlZ)) {
    ranOut_ = true;
    return kEnd;
  }
  RecordReader& in = c.in;
  if (c.at == c.fill) {
    in.position_ = c.at;
    bool more = in.refill(c.source);
    c.at = in.position_;
    c.fill = in.fill_;
    c.moved = true;
    if (!more) {
      moreData_ = false;
      return kEnd;
    }
  }
  std::uint8_t byte = c.bytes[c.at];
  if (byte == kCtrlZ) {
    moreData_ = false;
    in.position_ = c.at;
    lookBehindMark(in, c.source);
    c.at = in.position_;
    c.fill = in.fill_;
    c.moved = true;
    return kEnd;
  }
  return byte;
}

// Reads on to the physical end; the read position stays at the mark.
void ItemReader::lookBehindMark(RecordReader& in, BlockSource& source) {
  std::uint64_t mark = in.bufferStart_ + in.position_;
  EndMarkScan scan(mark);
  scan.feed(std::span(in.bytes_.data() + in.position_, in.fill_ - in.position_));
  while (!in.physicalEnd_) {
    std::size_t count = source.readBlock(std::span(in.bytes_));
    if (count == 0) in.physicalEnd_ = true;
    scan.feed(std::span(in.bytes_.data(), count));
  }
  hidden_ = scan.hidden();
  in.bufferStart_ = mark;
  in.position_ = 0;
  in.fill_ = 0;
}

bool ItemReader::atEnd(RecordReader& in, BlockSource& source) {
  Cursor c(in, source);
  return skipGap(c) == kEnd;
}

// The byte behind the blanks at the read position, not taken.
inline int ItemReader::skipBlanks(Cursor& c) {
  int next = peek(c);
  while (next == kBlank) {
    ++c.at;
    next = peek(c);
  }
  return next;
}

// Where a record would begin: blank lines carry none.
inline int ItemReader::skipGap(Cursor& c) {
  int next = peek(c);
  while (next == kBlank || next == kCr || next == kLf) {
    ++c.at;
    next = peek(c);
  }
  return next;
}

// Behind an item: a comma, an LF, or a CR with the LF directly behind it,
// ends it; any other byte starts the next item.
inline void ItemReader::takeItemEnd(Cursor& c) {
  int next = skipBlanks(c);
  if (next == kComma || next == kLf) {
    ++c.at;
  } else if (next == kCr) {
    ++c.at;
    if (peek(c) == kLf) ++c.at;
  }
}

// The bytes of the item at the read position up to the byte that ends it,
// which is left there, or up to the end of data; zero bytes dropped. The
// text stands among the bytes held until they are read on, or in pieces_
// until the next item.
template <ItemKind kKind>
[[gnu::always_inline]] inline std::string_view ItemReader::readItem(Cursor& c) {
  bool inPieces = false;
  for (;;) {
    const std::uint8_t* from = c.bytes + c.at;
    const std::uint8_t* end = c.bytes + c.fill;
    const std::uint8_t* stop = itemEnd<kKind>(from, end);
    c.at = static_cast<std::size_t>(stop - c.bytes);
    if (stop != end && *stop != 0 && *stop != kCtrlZ) {
      if (!inPieces) return between(from, stop);
      pieces_.append(between(from, stop));
      return pieces_;
    }
    if (!inPieces) {
      pieces_.clear();
      inPieces = true;
      c.moved = true;
    }
    pieces_.append(between(from, stop));
    if (stop != end && *stop == 0) {
      ++c.at;
      continue;
    }
    // The end of the bytes held, or the mark: peek reads on or ends the data.
    if (peek(c) == kEnd) return pieces_;
  }
}

// False when the data ended before the item. `text`, where given, views the
// text as recordTextView gives it, where it was read.
template <Field kField>
[[gnu::always_inline]] inline bool ItemReader::readText(Cursor& c, PersonRecord& record,
                                                        std::string_view* text) {
  int next = skipBlanks(c);
  if (next == kEnd) return false;

  if (next == kQuote) {
    ++c.at;
    std::string_view item = readItem<ItemKind::QuotedText>(c);
    if (c.at < c.fill) ++c.at;  // the closing quote
    storeItemIn<kField>(record, item);
    if (text) *text = item.substr(0, item.find_last_not_of(' ') + 1);
    // Most quoted items end at a comma directly behind the quote.
    if (c.at < c.fill && c.bytes[c.at] == kComma) {
      ++c.at;
    } else {
      takeItemEnd(c);
    }
    return true;
  }

  std::string_view item = readItem<ItemKind::Text>(c);
  item.remove_prefix(std::min(item.size(), item.find_first_not_of(kTab)));
  item.remove_suffix(item.size() - std::min(item.size(), item.find_last_not_of(' ') + 1));
  storeItemIn<kField>(record, item);
  if (text) *text = item;
  if (c.at < c.fill) {
    std::uint8_t byte = c.bytes[c.at++];
    if (byte == kCr && peek(c) == kLf) ++c.at;
  }
  return true;
}

[[gnu::always_inline]] inline ReadFailure ItemReader::readInteger(Cursor& c, std::int16_t& value) {
  if (skipBlanks(c) == kEnd) return ReadFailure::PastEnd;
  ReadFailure failure = hoursOf(readItem<ItemKind::Hours>(c), value, hoursQuoted_);
  takeItemEnd(c);
  return failure;
}

template <Field... kFields>
inline bool ItemReader::readTexts(Cursor& c, PersonRecord& record, RecordTexts* texts) {
  return (readText<kFields>(c, record,
                            texts ? &texts->texts[static_cast<std::size_t>(kFields)] : nullptr) &&
          ...);
}

ReadFailure ItemReader::readRecord(RecordReader& in, BlockSource& source, PersonRecord& record,
                                   RecordTexts* texts) {
  Cursor c(in, source);
  skipGap(c);
  recordStart_ = in.bufferStart_ + c.at;
  c.moved = false;
  if (!readTexts<Field::LastName, Field::FirstName, Field::Address, Field::City, Field::State,
                 Field::Dept, Field::Ssn>(c, record, texts)) {
    return ReadFailure::PastEnd;
  }
  if (ReadFailure failure = readInteger(c, record.hoursWorked); failure != ReadFailure::None) {
    return failure;
  }
  if (!readTexts<Field::Phone>(c, record, texts)) return ReadFailure::PastEnd;
  if (texts) {
    // Some texts may no longer stand where they were read: the record has them.
    if (c.moved) {
      *texts = recordTexts(record);
    } else {
      texts->hoursWorked = record.hoursWorked;
      texts->line = {};
    }
  }
  return ReadFailure::None;
}

}  // namespace vortim
