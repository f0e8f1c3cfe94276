#include "store/writer_form.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <tuple>

namespace vortim {

namespace {

// The bytes that may stand in a text of the writer's form. Every other byte
// (the quote, the line end, controls) ends a scan, so a scan that starts
// before a line feed stops at it at the latest.
constexpr std::array<bool, 256> kTextBytes = [] {
  std::array<bool, 256> text{};
  for (int byte = 0x20; byte < 0x100; ++byte) text[byte] = byte != '"' && byte != 0x7F;
  return text;
}();

// A text that fits its field, put in as storeField puts it: left-justified,
// blanks behind.
template <std::size_t N>
void put(std::array<char, N>& field, std::string_view text) {
  std::memcpy(field.data(), text.data(), text.size());
  std::memset(field.data() + text.size(), ' ', N - text.size());
}

template <typename Array>
constexpr std::size_t widthOf() {
  return std::tuple_size_v<Array>;
}

constexpr std::array<std::size_t, 8> kWidths{
    widthOf<decltype(PersonRecord::lastName)>(), widthOf<decltype(PersonRecord::firstName)>(),
    widthOf<decltype(PersonRecord::address)>(),  widthOf<decltype(PersonRecord::city)>(),
    widthOf<decltype(PersonRecord::state)>(),    widthOf<decltype(PersonRecord::dept)>(),
    widthOf<decltype(PersonRecord::ssn)>(),      widthOf<decltype(PersonRecord::phone)>()};

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// The first byte at or behind `at` that cannot stand in a text. Eight bytes
// at a time while they lie before `lf` (a stop byte itself), then one by one.
const std::uint8_t* textEnd(const std::uint8_t* at, const std::uint8_t* lf) {
  while (at + 8 <= lf) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    std::uint64_t quote = word ^ (kOnes * '"');
    std::uint64_t del = word ^ (kOnes * 0x7F);
    // Each term marks a byte that is below 0x20, a quote or 0x7F; below the
    // lowest marked byte nothing is marked falsely.
    std::uint64_t stops =
        ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) | ((del - kOnes) & ~del);
    stops &= kHighs;
    if (stops != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return at + std::countr_zero(stops) / 8;
      } else {
        return at + std::countl_zero(stops) / 8;
      }
    }
    at += 8;
  }
  while (kTextBytes[*at]) ++at;
  return at;
}

// A quoted text of at most `width` bytes without a trailing blank, and the
// byte behind its closing quote; nullptr when there is none.
const std::uint8_t* quoted(const std::uint8_t* at, const std::uint8_t* lf, std::size_t width,
                           std::string_view& text) {
  if (*at != '"') return nullptr;
  const std::uint8_t* start = ++at;
  at = textEnd(at, lf);
  auto length = static_cast<std::size_t>(at - start);
  if (*at != '"' || length > width || (length > 0 && at[-1] == ' ')) return nullptr;
  text = std::string_view(reinterpret_cast<const char*>(start), length);
  return at + 1;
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

std::size_t readWriterFormLine(std::span<const std::uint8_t> bytes, PersonRecord& record) {
  std::size_t within = std::min(bytes.size(), kLongestWriterLine);
  const auto* lf = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), '\n', within));
  if (lf == nullptr) return 0;

  // Every step below stops at the line feed at the latest.
  const std::uint8_t* at = bytes.data();
  std::array<std::string_view, 8> texts;
  std::int16_t hoursWorked = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    at = quoted(at, lf, kWidths[i], texts[i]);
    if (at == nullptr || *at++ != ',') return 0;
  }
  at = hours(at, hoursWorked);
  if (at == nullptr || *at++ != ',') return 0;
  at = quoted(at, lf, kWidths[7], texts[7]);
  if (at == nullptr || at[0] != '\r' || at + 1 != lf) return 0;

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
  record.hoursWorked = hoursWorked;
  return static_cast<std::size_t>(lf - bytes.data()) + 1;
}

}  // namespace vortim
