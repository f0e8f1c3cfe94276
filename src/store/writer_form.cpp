#include "store/writer_form.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/record_line.h"

namespace vortim {

namespace {

// A text that fits its field, put in as storeField puts it: left-justified,
// blanks behind.
template <std::size_t N>
void put(std::array<char, N>& field, std::string_view text) {
  std::memcpy(field.data(), text.data(), text.size());
  std::memset(field.data() + text.size(), ' ', N - text.size());
}

// The hours as the writer writes them, filling [at, end) exactly.
inline bool hoursBetween(const std::uint8_t* at, const std::uint8_t* end, std::int16_t& value) {
  bool negative = at < end && *at == '-';
  if (negative) ++at;
  auto digits = end - at;
  if (digits < 1 || digits > 5 || (*at == '0' && (digits > 1 || negative))) return false;
  long magnitude = 0;
  for (; at < end; ++at) {
    if (*at < '0' || *at > '9') return false;
    magnitude = magnitude * 10 + (*at - '0');
  }
  long signedValue = negative ? -magnitude : magnitude;
  if (signedValue < -32768 || signedValue > 32767) return false;
  value = static_cast<std::int16_t>(signedValue);
  return true;
}

// The bits below `end` of a word, for any `end` (none below 0, all from 64).
inline std::uint64_t bitsBelow(std::int64_t end) {
  std::uint64_t bits = (std::uint64_t{1} << (end & 63)) - 1;
  bits = end >= 64 ? ~std::uint64_t{0} : bits;
  return end <= 0 ? 0 : bits;
}

// The look at the line at the start of the `size` bytes of `block`, from
// the marks of its first three words (a bit per byte, 64 to a word; the
// longest line ends in the third).
//
// The line's quotes are taken one by one from the marks, and each is
// checked as it comes: in the writer's form the first sixteen are its
// items' quotes, each text fits its field with no trailing blank, exactly a
// comma stands between the texts and the hours between the seventh and the
// phone. Then no control may stand before the last quote, and the line end
// follows it.
[[gnu::always_inline]] inline WriterFormLine lookWithMarks(const std::uint8_t* block,
                                                           std::size_t size,
                                                           const std::uint64_t* quoteMarks,
                                                           const std::uint64_t* controlMarks) {
  WriterFormLine look;
  const std::size_t limit = std::min(size, kLongestRecordLine);
  std::size_t word = 0;
  std::size_t wordStart = 0;
  std::uint64_t quotes = quoteMarks[0];
  if ((quotes & 1) == 0) return look;
  quotes &= quotes - 1;
  // The next quote's position, and the step past it; `limit` or past it
  // when none is in the line.
  auto nextWord = [&]() {
    while (quotes == 0) {
      wordStart += 64;
      if (wordStart >= limit) return false;
      quotes = quoteMarks[++word];
    }
    return true;
  };
  auto nextQuote = [&]() -> std::size_t {
    if (!nextWord()) return limit;
    std::size_t at = wordStart + static_cast<std::size_t>(std::countr_zero(quotes));
    quotes &= quotes - 1;
    return at;
  };
  // Exactly `,"` behind a text: the comma, and the next text's quote, which
  // is then the next quote.
  auto separator = [&](std::size_t close) {
    std::uint16_t bytes;
    std::memcpy(&bytes, block + close + 1, 2);
    constexpr std::uint16_t kCommaQuote = ',' | '"' << 8;
    return bytes == kCommaQuote;
  };
  bool form = true;
  std::size_t open = 0;
  std::size_t close = 0;
  std::uint8_t* at = look.quotes.data();
#pragma GCC unroll 6
  for (std::size_t i = 0; i < 6; ++i) {
    close = nextQuote();
    if (close + 2 >= limit) return look;
    at[2 * i + 1] = static_cast<std::uint8_t>(close);
    // For an empty text the byte before the closing quote is the opening one.
    form &= (close - open - 1 <= kFieldWidths[i]) & (block[close - 1] != ' ') & separator(close);
    if (!form || !nextWord()) return look;
    quotes &= quotes - 1;
    open = close + 2;
    at[2 * i + 2] = static_cast<std::uint8_t>(open);
  }
  close = nextQuote();
  if (close + 2 >= limit) return look;
  at[13] = static_cast<std::uint8_t>(close);
  form &=
      (close - open - 1 <= kFieldWidths[6]) & (block[close - 1] != ' ') & (block[close + 1] == ',');
  open = nextQuote();
  if (open >= limit) return look;
  at[14] = static_cast<std::uint8_t>(open);
  close = nextQuote();
  if (close + 1 >= limit) return look;
  at[15] = static_cast<std::uint8_t>(close);
  form &= (close - open - 1 <= kFieldWidths[7]) & (block[close - 1] != ' ');
  // The hours: between the comma behind the seventh text and the one
  // before the phone's quote.
  const std::size_t phoneOpen = open;
  form &= block[phoneOpen - 1] == ',';
  if (!form) return look;
  if (!hoursBetween(block + at[13] + 2, block + phoneOpen - 1, look.hoursWorked)) {
    return look;
  }
  // No control from the first quote to the last.
  const auto to = static_cast<std::int64_t>(close);
  std::uint64_t controls = controlMarks[0] & bitsBelow(to);
  controls |= controlMarks[1] & bitsBelow(to - 64);
  controls |= controlMarks[2] & bitsBelow(to - 128);
  if (controls != 0) return look;
  const std::size_t end = close + 1;
  if (block[end] == '\n') {
    look.lineEndLength = 1;
  } else if (block[end] == '\r' && end + 1 < limit && block[end + 1] == '\n') {
    look.lineEndLength = 2;
  } else {
    return look;
  }
  at[0] = 0;
  look.length = end + look.lineEndLength;
  return look;
}

}  // namespace

WordMarks markWordBytewise(const std::uint8_t* at) {
  WordMarks marks{0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    std::uint64_t bit = std::uint64_t{1} << i;
    if (at[i] < 0x20 || at[i] == 0x7F) marks.controls |= bit;
    if (at[i] == '"') marks.quotes |= bit;
  }
  return marks;
}

namespace {

// Inlined into the marking of every word of a block.
[[gnu::always_inline]] inline WordMarks marksOf(const std::uint8_t* at) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  WordMarks marks{0, 0};
  auto bits = [](__m128i mask, unsigned chunk) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << (16 * chunk);
  };
  for (unsigned chunk = 0; chunk < 4; ++chunk) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * chunk));
    // Unsigned, below 0x20: the smaller of the byte and 0x1F is the byte.
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    marks.controls |= bits(_mm_or_si128(low, _mm_cmpeq_epi8(bytes, del)), chunk);
    marks.quotes |= bits(_mm_cmpeq_epi8(bytes, quote), chunk);
  }
  return marks;
#else
  return markWordBytewise(at);
#endif
}

}  // namespace

WordMarks markWord(const std::uint8_t* at) { return marksOf(at); }

namespace {

// A bit for each of the first 128 bytes of a line, the first byte lowest.
__extension__ typedef unsigned __int128 LineBits;

// The bytes at a line that a look reads: three words of marks, which hold
// the longest line. The quick look marks the first 128.
constexpr std::size_t kLookWindow = 192;
constexpr std::size_t kQuickBytes = 128;

// The place of the lowest bit, 128 for none.
inline unsigned lowestBit(LineBits bits) {
  auto low = static_cast<std::uint64_t>(bits);
  auto high = static_cast<std::uint64_t>(bits >> 64);
  return low != 0 ? static_cast<unsigned>(std::countr_zero(low))
                  : 64u + static_cast<unsigned>(std::countr_zero(high));
}

struct LineMarks {
  LineBits quotes = 0;
  LineBits commas = 0;
  LineBits controls = 0;
};

// The marks of the 128 bytes at `line`.
[[gnu::always_inline]] inline LineMarks marksOfLine(const std::uint8_t* line) {
  LineMarks marks;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  std::uint64_t quotes[2] = {0, 0};
  std::uint64_t commas[2] = {0, 0};
  std::uint64_t controls[2] = {0, 0};
#pragma GCC unroll 8
  for (unsigned chunk = 0; chunk < kQuickBytes / 16; ++chunk) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * chunk));
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    const unsigned shift = 16 * (chunk % 4);
    auto bits = [&](__m128i mask) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << shift;
    };
    quotes[chunk / 4] |= bits(_mm_cmpeq_epi8(bytes, quote));
    commas[chunk / 4] |= bits(_mm_cmpeq_epi8(bytes, comma));
    controls[chunk / 4] |= bits(_mm_or_si128(low, _mm_cmpeq_epi8(bytes, del)));
  }
  auto join = [](const std::uint64_t* words) { return LineBits{words[1]} << 64 | words[0]; };
  marks.quotes = join(quotes);
  marks.commas = join(commas);
  marks.controls = join(controls);
#else
  for (unsigned i = 0; i < kQuickBytes; ++i) {
    LineBits bit = LineBits{1} << i;
    if (line[i] < 0x20 || line[i] == 0x7F) marks.controls |= bit;
    if (line[i] == '"') marks.quotes |= bit;
    if (line[i] == ',') marks.commas |= bit;
  }
#endif
  return marks;
}

// Whether the `count` bytes at `at` are hours as the writer writes them,
// reading 8 bytes there.
inline bool writtenHours(const std::uint8_t* at, std::size_t count) {
  const bool negative = at[0] == '-';
  at += negative;
  const std::size_t digits = count - negative;
  if (digits - 1 > 4) return false;
  // The first byte lowest.
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  const std::uint64_t held = ~std::uint64_t{0} >> (64 - 8 * digits);
  // A digit less '0' is at most 9: neither it nor it plus 0x76 has its top
  // bit set.
  const std::uint64_t values = (word ^ 0x3030303030303030) & held;
  if (((values + 0x7676767676767676) | values) & 0x8080808080808080 & held) return false;
  if (at[0] == '0' && (digits > 1 || negative)) return false;
  if (digits < 5) return true;
  // Five digits: as a number, in the order they are written.
  std::uint64_t written = 0;
  for (std::size_t i = 0; i < 5; ++i) written = written << 8 | at[i];
  constexpr std::uint64_t kMost = std::uint64_t{'3'} << 32 | std::uint64_t{'2'} << 24 |
                                  std::uint64_t{'7'} << 16 | std::uint64_t{'6'} << 8 | '7';
  return written <= kMost + negative;
}

// The quick look at the line at `line`, for a line that ends within its
// first 128 bytes, with kLookWindow bytes there to read (zeros past the
// line's last byte). Its items are found from where `","` stands between
// two quotes: the line's quotes are then the first, the six separators'
// quotes, the seventh text's closing quote, the phone's quotes, and no
// others. False where it cannot tell (a text that is just a comma makes a
// separator of its own, and a line that ends later, or any other form):
// the full look then decides.
template <class Look>
[[gnu::always_inline]] inline bool quickLook(const std::uint8_t* line, Look& look) {
  if (line[0] != '"') return true;
  const LineMarks marks = marksOfLine(line);
  if (marks.controls == 0) return false;
  // The first control ends the line: none may stand before its last quote.
  const unsigned end = lowestBit(marks.controls);
  const LineBits quotes = marks.quotes & ((LineBits{1} << end) - 1);
  LineBits separators = quotes & (marks.commas >> 1) & (quotes >> 2);
  std::array<unsigned, 6> closes;
  LineBits left = separators;
#pragma GCC unroll 6
  for (unsigned& close : closes) {
    close = lowestBit(left);
    left &= left - 1;
  }
  separators ^= left;
  LineBits others = quotes & ~(LineBits{1} | separators | separators << 2);
  const unsigned seventhClose = lowestBit(others);
  others &= others - 1;
  const unsigned phoneOpen = lowestBit(others);
  others &= others - 1;
  const unsigned phoneClose = end - 1;
  if (others != LineBits{1} << phoneClose) return false;
  // The texts' widths; one that is negative is a separator out of place.
  bool form = closes[0] - 1 <= kFieldWidths[0];
#pragma GCC unroll 5
  for (std::size_t i = 1; i < 6; ++i) form &= closes[i] - closes[i - 1] - 3 <= kFieldWidths[i];
  form &= seventhClose - closes[5] - 3 <= kFieldWidths[6];
  form &= phoneClose - phoneOpen - 1 <= kFieldWidths[7];
  if (!form) return false;
#pragma GCC unroll 6
  for (unsigned close : closes) form &= line[close - 1] != ' ';
  form &= (line[seventhClose - 1] != ' ') & (line[phoneClose - 1] != ' ');
  form &= (line[seventhClose + 1] == ',') & (line[phoneOpen - 1] == ',');
  const std::size_t hoursStart = seventhClose + 2;
  if (!form || phoneOpen < hoursStart + 2 ||
      !writtenHours(line + hoursStart, phoneOpen - 1 - hoursStart)) {
    return false;
  }
  unsigned lineEndLength;
  if (line[end] == '\n') {
    lineEndLength = 1;
  } else if (line[end] == '\r' && line[end + 1] == '\n') {
    lineEndLength = 2;
  } else {
    return false;
  }
  look.lineEndLength = static_cast<decltype(look.lineEndLength)>(lineEndLength);
  look.length = static_cast<decltype(look.length)>(end + lineEndLength);
  if constexpr (std::is_same_v<Look, WriterFormExtent>) {
    look.lastNameLength = static_cast<std::uint16_t>(closes[0] - 1);
  } else {
    look.quotes[0] = 0;
    for (std::size_t i = 0; i < 6; ++i) {
      look.quotes[2 * i + 1] = static_cast<std::uint8_t>(closes[i]);
      look.quotes[2 * i + 2] = static_cast<std::uint8_t>(closes[i] + 2);
    }
    look.quotes[13] = static_cast<std::uint8_t>(seventhClose);
    look.quotes[14] = static_cast<std::uint8_t>(phoneOpen);
    look.quotes[15] = static_cast<std::uint8_t>(phoneClose);
    hoursBetween(line + hoursStart, line + phoneOpen - 1, look.hoursWorked);
  }
  return true;
}

// The full look, from the marks of the kLookWindow bytes at `marked`, which hold
// the bytes of `bytes` and zeros behind them.
WriterFormLine fullLook(std::span<const std::uint8_t> bytes, const std::uint8_t* marked) {
  std::uint64_t quotes[3];
  std::uint64_t controls[3];
  for (std::size_t word = 0; word < 3; ++word) {
    WordMarks marks = marksOf(marked + 64 * word);
    quotes[word] = marks.quotes;
    controls[word] = marks.controls;
  }
  return lookWithMarks(bytes.data(), bytes.size(), quotes, controls);
}

// The look at a line with fewer than kLookWindow bytes from its start to
// the end of those held: in a copy, zeros behind them.
WriterFormLine lookNearTheEnd(std::span<const std::uint8_t> bytes) {
  WriterFormLine look;
  if (bytes.empty()) return look;
  std::uint8_t padded[kLookWindow];
  std::memcpy(padded, bytes.data(), bytes.size());
  std::memset(padded + bytes.size(), 0, sizeof padded - bytes.size());
  if (quickLook(padded, look)) return look;
  return fullLook(bytes, padded);
}

}  // namespace

WriterFormLine lookAtWriterFormLine(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kLookWindow) return lookNearTheEnd(bytes);
  WriterFormLine look;
  if (quickLook(bytes.data(), look)) return look;
  return fullLook(bytes, bytes.data());
}

WriterFormExtent measureWriterFormLine(std::span<const std::uint8_t> bytes) {
  WriterFormExtent extent;
  if (bytes.size() >= kLookWindow && quickLook(bytes.data(), extent)) return extent;
  return extentOf(lookAtWriterFormLine(bytes));
}

void fillFromWriterFormLine(const std::uint8_t* line, const WriterFormLine& look,
                            PersonRecord& record) {
  auto text = [&](std::size_t i) {
    return std::string_view(reinterpret_cast<const char*>(line) + look.quotes[2 * i] + 1,
                            std::size_t{look.quotes[2 * i + 1]} - look.quotes[2 * i] - 1);
  };
  // Every text fits its field: nothing is kept whole.
  record.wholeTexts = WholeTexts();
  put(record.lastName, text(0));
  put(record.firstName, text(1));
  put(record.address, text(2));
  put(record.city, text(3));
  put(record.state, text(4));
  put(record.dept, text(5));
  put(record.ssn, text(6));
  put(record.phone, text(7));
  record.hoursWorked = look.hoursWorked;
}

void upperCaseWriterFormLastName(std::uint8_t* line, std::size_t length) {
#if defined(__SSE2__)
  // The sixteen bytes behind the first quote lie in the line (26 bytes at
  // the least); those past the name are written back as they were.
  static_assert(std::tuple_size_v<decltype(PersonRecord::lastName)> < 16);
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 1));
  // Signed, so that bytes from 0x80 on are none of them.
  __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), bytes));
  alignas(16) static constexpr std::uint8_t kFirst[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF};
  __m128i inName = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirst + 16 - length));
  __m128i change = _mm_and_si128(_mm_and_si128(lower, inName), _mm_set1_epi8(0x20));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 1), _mm_sub_epi8(bytes, change));
#else
  upperCaseAscii(std::span(reinterpret_cast<char*>(line) + 1, length));
#endif
}

std::size_t readWriterFormLine(std::span<const std::uint8_t> bytes, PersonRecord& record) {
  WriterFormLine look = lookAtWriterFormLine(bytes);
  if (look.length > 0) fillFromWriterFormLine(bytes.data(), look, record);
  return look.length;
}

}  // namespace vortim
