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
bool hoursBetween(const std::uint8_t* at, const std::uint8_t* end, std::int16_t& value) {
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

// std::popcount without the instruction for it (not in the baseline
// x86-64) is a library call.
inline unsigned bitCount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
}

// The bits of word `word` (bits 64 * word on) that stand for positions
// below `end`.
inline std::uint64_t bitsBelow(std::size_t end, std::size_t word) {
  std::size_t first = 64 * word;
  if (end <= first) return 0;
  if (end - first >= 64) return ~std::uint64_t{0};
  return (std::uint64_t{1} << (end - first)) - 1;
}

// The look at the line at `line`, of which `available` bytes are there,
// from the marks of its first 192 bytes (bit 0 of quotes[0] is the line's
// first byte; marks past `available` are ignored).
//
// The line's first sixteen quotes come out of bit scans; in the writer's
// form they are its items' quotes, and every check of the form is made on
// their positions: each text fits its field with no trailing blank,
// exactly a comma stands between the texts and the hours between the
// seventh and the phone, no control stands before the last quote.
WriterFormLine lookWithMarks(const std::uint8_t* line, std::size_t available,
                             const std::uint64_t (&quoteWords)[3],
                             const std::uint64_t (&controlWords)[3]) {
  WriterFormLine look;
  const std::size_t n = std::min(available, kLongestRecordLine);
  std::uint64_t quotes[3];
  for (std::size_t word = 0; word < 3; ++word) quotes[word] = quoteWords[word] & bitsBelow(n, word);
  if ((quotes[0] & 1) == 0) return look;
  // Two runs of scans that do not wait on each other; a position of 128 or
  // more stands for a quote not among the first two words.
  std::array<std::size_t, 32> at;
  std::uint64_t low = quotes[0];
#pragma GCC unroll 16
  for (std::size_t k = 0; k < 16; ++k) {
    at[k] = static_cast<std::size_t>(std::countr_zero(low));
    low &= low - 1;
  }
  unsigned inLow = bitCount(quotes[0]);
  if (inLow < 16) {
    std::uint64_t high = quotes[1];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < 16; ++k) {
      at[inLow + k] = 64 + static_cast<std::size_t>(std::countr_zero(high));
      high &= high - 1;
    }
    if (at[15] >= 128) {
      // Only the longest lines have quotes in the third word.
      std::size_t found = inLow + bitCount(quotes[1]);
      for (std::uint64_t m = quotes[2]; m != 0 && found < 16; m &= m - 1) {
        at[found++] = 128 + static_cast<std::size_t>(std::countr_zero(m));
      }
      if (found < 16) return look;
    }
  }
  bool form = true;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < 8; ++i) {
    std::size_t length = at[2 * i + 1] - at[2 * i] - 1;
    form &= length <= kFieldWidths[i] && (length == 0 || line[at[2 * i + 1] - 1] != ' ');
  }
#pragma GCC unroll 7
  for (std::size_t i = 0; i < 7; ++i) form &= line[at[2 * i + 1] + 1] == ',';
#pragma GCC unroll 6
  for (std::size_t i = 0; i < 6; ++i) form &= at[2 * i + 2] == at[2 * i + 1] + 2;
  form &= line[at[14] - 1] == ',';
  const std::size_t last = at[15];
  std::uint64_t controlled = (controlWords[0] & bitsBelow(last, 0)) |
                             (controlWords[1] & bitsBelow(last, 1)) |
                             (controlWords[2] & bitsBelow(last, 2));
  if (!form || controlled != 0) return look;
  if (!hoursBetween(line + at[13] + 2, line + at[14] - 1, look.hoursWorked)) return look;
  std::size_t end = last + 1;
  if (end < n && line[end] == '\n') {
    look.lineEndLength = 1;
  } else if (end + 1 < n && line[end] == '\r' && line[end + 1] == '\n') {
    look.lineEndLength = 2;
  } else {
    return look;
  }
  for (std::size_t i = 0; i < 16; ++i) look.quotes[i] = static_cast<std::uint8_t>(at[i]);
  look.length = end + look.lineEndLength;
  return look;
}

}  // namespace

WordMarks markWordBytewise(const std::uint8_t* at) {
  WordMarks marks{0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    if (at[i] < 0x20 || at[i] == 0x7F) {
      marks.controls |= std::uint64_t{1} << i;
    } else if (at[i] == '"') {
      marks.quotes |= std::uint64_t{1} << i;
    }
  }
  return marks;
}

WordMarks markWord(const std::uint8_t* at) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  WordMarks marks{0, 0};
  for (unsigned chunk = 0; chunk < 4; ++chunk) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * chunk));
    // Unsigned, below 0x20: the smaller of the byte and 0x1F is the byte.
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    __m128i controls = _mm_or_si128(low, _mm_cmpeq_epi8(bytes, del));
    auto quotes = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
    marks.quotes |= std::uint64_t{quotes} << (16 * chunk);
    marks.controls |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(controls))}
                      << (16 * chunk);
  }
  return marks;
#else
  return markWordBytewise(at);
#endif
}

void BlockMarks::mark(std::span<const std::uint8_t> block) {
  const std::size_t whole = block.size() / 64;
  const std::size_t words = (block.size() + 63) / 64 + 3;
  quotes_.resize(words);
  controls_.resize(words);
  for (std::size_t word = 0; word < whole; ++word) {
    WordMarks marks = markWord(block.data() + 64 * word);
    quotes_[word] = marks.quotes;
    controls_[word] = marks.controls;
  }
  // Zero bytes stand for those past the end: a zero is a control.
  std::size_t rest = block.size() - 64 * whole;
  std::size_t word = whole;
  if (rest > 0) {
    std::uint8_t padded[64] = {};
    std::memcpy(padded, block.data() + 64 * whole, rest);
    WordMarks marks = markWord(padded);
    quotes_[word] = marks.quotes;
    controls_[word] = marks.controls;
    ++word;
  }
  for (; word < words; ++word) {
    quotes_[word] = 0;
    controls_[word] = ~std::uint64_t{0};
  }
}

WriterFormLine BlockMarks::lookAt(std::span<const std::uint8_t> block, std::size_t at) const {
  if (at >= block.size()) return {};
  const std::size_t first = at / 64;
  const unsigned shift = at % 64;
  std::uint64_t quotes[3];
  std::uint64_t controls[3];
  // The words from `at` on; the next word's bits come in above (none for a
  // shift of 0: two shifts, as a shift by 64 is not defined).
  for (std::size_t i = 0; i < 3; ++i) {
    quotes[i] = quotes_[first + i] >> shift | (quotes_[first + i + 1] << 1) << (63 - shift);
    controls[i] = controls_[first + i] >> shift | (controls_[first + i + 1] << 1) << (63 - shift);
  }
  return lookWithMarks(block.data() + at, block.size() - at, quotes, controls);
}

WriterFormLine lookAtWriterFormLine(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes[0] != '"') return {};
  const std::uint8_t* at = bytes.data();
  std::uint8_t padded[192];
  if (bytes.size() < sizeof padded) {
    std::memcpy(padded, bytes.data(), bytes.size());
    std::memset(padded + bytes.size(), 0, sizeof padded - bytes.size());
    at = padded;
  }
  WordMarks marks[3] = {markWord(at), markWord(at + 64), markWord(at + 128)};
  const std::uint64_t quotes[3] = {marks[0].quotes, marks[1].quotes, marks[2].quotes};
  const std::uint64_t controls[3] = {marks[0].controls, marks[1].controls, marks[2].controls};
  return lookWithMarks(bytes.data(), bytes.size(), quotes, controls);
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
  upperCaseAscii(std::span(reinterpret_cast<char*>(line) + 1, std::size_t{look.quotes[1]} - 1u));
}

std::size_t readWriterFormLine(std::span<const std::uint8_t> bytes, PersonRecord& record) {
  WriterFormLine look = lookAtWriterFormLine(bytes);
  if (look.length > 0) fillFromWriterFormLine(bytes.data(), look, record);
  return look.length;
}

}  // namespace vortim
