#include "store/writer_form.h"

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

// The hours as the writer writes them, and the byte behind them.
const std::uint8_t* hours(const std::uint8_t* at, std::int16_t& value) {
  bool negative = *at == '-';
  if (negative) ++at;
  const std::uint8_t* start = at;
  long magnitude = 0;
  while (*at >= '0' && *at <= '9' && at - start < 6) magnitude = magnitude * 10 + (*at++ - '0');
  auto digits = at - start;
  if (digits == 0 || digits > 5 || (*start == '0' && (digits > 1 || negative))) return nullptr;
  long signedValue = negative ? -magnitude : magnitude;
  if (signedValue < -32768 || signedValue > 32767) return nullptr;
  value = static_cast<std::int16_t>(signedValue);
  return at;
}

}  // namespace

ChunkMarks markChunkBytewise(const std::uint8_t* at, std::size_t available) {
  ChunkMarks marks{0, 0};
  for (unsigned i = 0; i < 16; ++i) {
    if (i >= available || at[i] < 0x20 || at[i] == 0x7F) {
      marks.controls |= 1u << i;
    } else if (at[i] == '"') {
      marks.quotes |= 1u << i;
    }
  }
  return marks;
}

namespace {

// Inlined into the scan of every line.
inline ChunkMarks marksOf(const std::uint8_t* at, std::size_t available) {
#if defined(__SSE2__)
  // Zero bytes stand for those past the end: a zero is a control.
  alignas(16) std::uint8_t padded[16] = {};
  if (available < 16) {
    std::memcpy(padded, at, available);
    at = padded;
  }
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i quotes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F));
  // Unsigned, below 0x20: the smaller of the byte and 0x1F is the byte.
  __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  return {static_cast<unsigned>(_mm_movemask_epi8(quotes)),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, del)))};
#else
  return markChunkBytewise(at, available);
#endif
}

}  // namespace

ChunkMarks markChunk(const std::uint8_t* at, std::size_t available) {
  return marksOf(at, available);
}

namespace {

// The texts and hours of a whole line in the writer's form at the start of
// `bytes`, and its length; 0 for any other line. The line is looked at 16
// bytes at a time for its quotes and its first control, which must be the
// CR of its end; the sixteen quotes then give every item.
std::size_t parseLine(std::span<const std::uint8_t> bytes, RecordTexts& parsed) {
  std::array<std::string_view, 8>& texts = parsed.texts;
  const std::uint8_t* data = bytes.data();
  const std::size_t n = std::min(bytes.size(), kLongestRecordLine);
  // The quotes before the first control, a bit per byte.
  std::array<std::uint64_t, 3> quoteBits{};
  std::size_t end = n;  // the first control
  for (std::size_t at = 0; at < n; at += 16) {
    ChunkMarks marks = marksOf(data + at, n - at);
    if (marks.controls != 0) {
      auto first = static_cast<unsigned>(std::countr_zero(marks.controls));
      quoteBits[at / 64] |= std::uint64_t{marks.quotes & ((1u << first) - 1)} << (at % 64);
      end = at + first;
      break;
    }
    quoteBits[at / 64] |= std::uint64_t{marks.quotes} << (at % 64);
  }
  std::array<std::size_t, 16> quotes;
  std::size_t found = 0;
  for (std::size_t word = 0; word < quoteBits.size(); ++word) {
    for (std::uint64_t bits = quoteBits[word]; bits != 0; bits &= bits - 1) {
      if (found == quotes.size()) return 0;
      quotes[found++] = 64 * word + static_cast<unsigned>(std::countr_zero(bits));
    }
  }
  if (found != quotes.size() || end + 2 > n || data[end] != '\r' || data[end + 1] != '\n') {
    return 0;
  }
  if (quotes[0] != 0 || quotes[15] + 1 != end) return 0;
  for (std::size_t i = 0; i < 8; ++i) {
    std::size_t open = quotes[2 * i];
    std::size_t close = quotes[2 * i + 1];
    std::size_t length = close - open - 1;
    if (length > kFieldWidths[i] || (length > 0 && data[close - 1] == ' ')) return 0;
    texts[i] = std::string_view(reinterpret_cast<const char*>(data + open + 1), length);
    // A comma behind each text but the last; behind the seventh's, the
    // hours and their comma.
    if (i < 7 && data[close + 1] != ',') return 0;
    if (i < 6 && quotes[2 * i + 2] != close + 2) return 0;
  }
  const std::uint8_t* after = hours(data + quotes[13] + 2, parsed.hoursWorked);
  if (after != data + quotes[14] - 1 || *after != ',') return 0;
  parsed.line = std::string_view(reinterpret_cast<const char*>(data), end + 2);
  return end + 2;
}

}  // namespace

std::size_t readWriterFormLine(std::span<const std::uint8_t> bytes, PersonRecord& record) {
  RecordTexts line;
  std::size_t length = parseLine(bytes, line);
  if (length == 0) return 0;
  const std::array<std::string_view, 8>& texts = line.texts;

  // Every text fits its field: nothing is kept whole.
  record.wholeTexts = WholeTexts();
  put(record.lastName, texts[0]);
  put(record.firstName, texts[1]);
  put(record.address, texts[2]);
  put(record.city, texts[3]);
  put(record.state, texts[4]);
  put(record.dept, texts[5]);
  put(record.ssn, texts[6]);
  put(record.phone, texts[7]);
  record.hoursWorked = line.hoursWorked;
  return length;
}

std::size_t writerFormLineLength(std::span<const std::uint8_t> bytes, std::string_view& lastName) {
  RecordTexts line;
  std::size_t length = parseLine(bytes, line);
  if (length > 0) lastName = line.texts[0];
  return length;
}

std::size_t writerFormLineTexts(std::span<const std::uint8_t> bytes, RecordTexts& texts) {
  return parseLine(bytes, texts);
}

}  // namespace vortim
