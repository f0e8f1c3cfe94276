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

// The hours as the writer writes them, and the byte behind them (nullptr
// also where that byte would lie at or past `limit`).
const std::uint8_t* hours(const std::uint8_t* at, const std::uint8_t* limit, std::int16_t& value) {
  if (at >= limit) return nullptr;
  bool negative = *at == '-';
  if (negative) ++at;
  const std::uint8_t* start = at;
  long magnitude = 0;
  while (at < limit && *at >= '0' && *at <= '9' && at - start < 6) {
    magnitude = magnitude * 10 + (*at++ - '0');
  }
  if (at >= limit) return nullptr;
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

// The closing quote of a text of at most `width` bytes (31 at most) that
// starts at `text`: its offset from `text`, or -1 where no quote ends it in
// time or a control stands before the quote. Bytes past `available` count
// as controls.
inline int closingQuote(const std::uint8_t* text, std::size_t available, std::size_t width) {
  ChunkMarks marks = marksOf(text, available);
  std::uint32_t quotes = marks.quotes;
  std::uint32_t controls = marks.controls;
  if (width >= 16) {
    ChunkMarks more = available > 16 ? marksOf(text + 16, available - 16) : ChunkMarks{0, 0xFFFF};
    quotes |= more.quotes << 16;
    controls |= more.controls << 16;
  }
  quotes &= (std::uint32_t{2} << width) - 1;  // the text's bytes and one behind them
  if (quotes == 0) return -1;
  auto close = static_cast<unsigned>(std::countr_zero(quotes));
  if ((controls & ((std::uint32_t{1} << close) - 1)) != 0) return -1;
  return static_cast<int>(close);
}

}  // namespace

WriterFormLine lookAtWriterFormLine(std::span<const std::uint8_t> bytes) {
  WriterFormLine look;
  const std::uint8_t* data = bytes.data();
  const std::size_t n = std::min(bytes.size(), kLongestRecordLine);
  if (n == 0 || data[0] != '"') return look;
  // Field by field: each text's closing quote is among the bytes its width
  // allows, with no control before it, and the bytes between the texts are
  // exactly what the writer puts there.
  std::size_t open = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    std::size_t start = open + 1;
    int found = closingQuote(data + start, n - start, kFieldWidths[i]);
    if (found < 0) return look;
    std::size_t close = start + static_cast<std::size_t>(found);
    if (found > 0 && data[close - 1] == ' ') return look;
    look.quotes[2 * i] = static_cast<std::uint8_t>(open);
    look.quotes[2 * i + 1] = static_cast<std::uint8_t>(close);
    if (i == 7) break;
    if (close + 2 >= n || data[close + 1] != ',') return look;
    if (i < 6) {
      if (data[close + 2] != '"') return look;
      open = close + 2;
      continue;
    }
    // Behind the seventh text: the hours, a comma, the phone's quote.
    const std::uint8_t* after = hours(data + close + 2, data + n, look.hoursWorked);
    if (after == nullptr || *after != ',' || after + 1 >= data + n || after[1] != '"') return look;
    open = static_cast<std::size_t>(after + 1 - data);
  }
  std::size_t end = std::size_t{look.quotes[15]} + 1;
  if (end < n && data[end] == '\n') {
    look.lineEndLength = 1;
  } else if (end + 1 < n && data[end] == '\r' && data[end + 1] == '\n') {
    look.lineEndLength = 2;
  } else {
    return look;
  }
  look.length = end + look.lineEndLength;
  return look;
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
