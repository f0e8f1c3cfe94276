#include "store/writer_form.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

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

// The look at the line at `start` in the `size` bytes of `block`, from the
// marks of the block (a bit per byte, 64 to a word, and three words past
// its end: no quotes there, all controls).
//
// The line's quotes are taken one by one from the marks, and each is
// checked as it comes: in the writer's form the first sixteen are its
// items' quotes, each text fits its field with no trailing blank, exactly a
// comma stands between the texts and the hours between the seventh and the
// phone. Then no control may stand before the last quote, and the line end
// follows it.
[[gnu::always_inline]] inline WriterFormLine lookWithMarks(const std::uint8_t* block,
                                                           std::size_t size, std::size_t start,
                                                           const std::uint64_t* quoteMarks,
                                                           const std::uint64_t* controlMarks) {
  WriterFormLine look;
  const std::size_t limit = start + std::min(size - start, kLongestRecordLine);
  std::size_t word = start / 64;
  std::size_t wordStart = 64 * word;
  std::uint64_t quotes = quoteMarks[word] >> (start % 64);
  if ((quotes & 1) == 0) return look;
  quotes = quoteMarks[word] & (quotes & (quotes - 1)) << (start % 64);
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
  std::size_t open = start;
  std::size_t close = start;
  std::uint8_t* at = look.quotes.data();
#pragma GCC unroll 6
  for (std::size_t i = 0; i < 6; ++i) {
    close = nextQuote();
    if (close + 2 >= limit) return look;
    at[2 * i + 1] = static_cast<std::uint8_t>(close - start);
    // For an empty text the byte before the closing quote is the opening one.
    form &= (close - open - 1 <= kFieldWidths[i]) & (block[close - 1] != ' ') & separator(close);
    if (!form || !nextWord()) return look;
    quotes &= quotes - 1;
    open = close + 2;
    at[2 * i + 2] = static_cast<std::uint8_t>(open - start);
  }
  close = nextQuote();
  if (close + 2 >= limit) return look;
  at[13] = static_cast<std::uint8_t>(close - start);
  form &=
      (close - open - 1 <= kFieldWidths[6]) & (block[close - 1] != ' ') & (block[close + 1] == ',');
  open = nextQuote();
  if (open >= limit) return look;
  at[14] = static_cast<std::uint8_t>(open - start);
  close = nextQuote();
  if (close + 1 >= limit) return look;
  at[15] = static_cast<std::uint8_t>(close - start);
  form &= (close - open - 1 <= kFieldWidths[7]) & (block[close - 1] != ' ');
  // The hours: between the comma behind the seventh text and the one
  // before the phone's quote.
  const std::size_t phoneOpen = open;
  form &= block[phoneOpen - 1] == ',';
  if (!form) return look;
  if (!hoursBetween(block + start + at[13] + 2, block + phoneOpen - 1, look.hoursWorked)) {
    return look;
  }
  // No control from the first quote to the last, in the (at most) four
  // words that hold them: a line of 135 bytes that starts late in its
  // first word ends in the fourth.
  const std::size_t first = start / 64;
  const auto from = static_cast<std::int64_t>(start - 64 * first);
  const auto to = static_cast<std::int64_t>(close - 64 * first);
  std::uint64_t controls = controlMarks[first] & ~bitsBelow(from) & bitsBelow(to);
  controls |= controlMarks[first + 1] & bitsBelow(to - 64);
  controls |= controlMarks[first + 2] & bitsBelow(to - 128);
  controls |= controlMarks[first + 3] & bitsBelow(to - 192);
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
  look.length = end - start + look.lineEndLength;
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

void BlockMarks::mark(std::span<const std::uint8_t> block) {
  const std::size_t whole = block.size() / 64;
  const std::size_t words = (block.size() + 63) / 64;
  quotes_.resize(words + 3);
  controls_.resize(words + 3);
  for (std::size_t word = 0; word < whole; ++word) {
    WordMarks marks = marksOf(block.data() + 64 * word);
    quotes_[word] = marks.quotes;
    controls_[word] = marks.controls;
  }
  if (words > whole) {
    // Zero bytes stand for those past the end: a zero is a control.
    std::uint8_t padded[64] = {};
    std::memcpy(padded, block.data() + 64 * whole, block.size() - 64 * whole);
    WordMarks marks = marksOf(padded);
    quotes_[whole] = marks.quotes;
    controls_[whole] = marks.controls;
  }
  for (std::size_t word = words; word < words + 3; ++word) {
    quotes_[word] = 0;
    controls_[word] = ~std::uint64_t{0};
  }
}

WriterFormLine BlockMarks::lookAt(std::span<const std::uint8_t> block, std::size_t at) const {
  if (at >= block.size()) return {};
  return lookWithMarks(block.data(), block.size(), at, quotes_.data(), controls_.data());
}

WriterFormLine lookAtWriterFormLine(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] != '"') return {};
  // Three words hold the longest line.
  const std::uint8_t* at = bytes.data();
  std::uint8_t padded[192];
  if (bytes.size() < sizeof padded) {
    std::memcpy(padded, bytes.data(), bytes.size());
    std::memset(padded + bytes.size(), 0, sizeof padded - bytes.size());
    at = padded;
  }
  std::uint64_t quotes[6] = {};
  std::uint64_t controls[6] = {0, 0, 0, ~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
  for (std::size_t word = 0; word < 3; ++word) {
    WordMarks marks = marksOf(at + 64 * word);
    quotes[word] = marks.quotes;
    controls[word] = marks.controls;
  }
  return lookWithMarks(bytes.data(), bytes.size(), 0, quotes, controls);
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

void upperCaseWriterFormLastName(std::uint8_t* line, const WriterFormLine& look) {
  const std::size_t length = std::size_t{look.quotes[1]} - 1u;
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
