// The look at a line in the writer's form, a byte at a time and field by
// field, as its definition reads: what the marked look in the program must
// give, line for line, quote for quote.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "store/record.h"
#include "store/record_line.h"
#include "store/writer_form.h"

namespace vortim {

inline WriterFormLine referenceWriterFormLook(std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::min(bytes.size(), kLongestRecordLine);
  auto isControl = [](std::uint8_t b) { return b < 0x20 || b == 0x7F; };
  auto isDigit = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
  WriterFormLine look;
  std::size_t at = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (at >= n || bytes[at] != '"') return {};
    look.quotes[2 * i] = static_cast<std::uint8_t>(at);
    const std::size_t start = ++at;
    while (at < n && bytes[at] != '"') {
      if (isControl(bytes[at])) return {};
      ++at;
    }
    if (at >= n) return {};
    const std::size_t length = at - start;
    if (length > kFieldWidths[i] || (length > 0 && bytes[at - 1] == ' ')) return {};
    look.quotes[2 * i + 1] = static_cast<std::uint8_t>(at);
    ++at;
    if (i == 7) break;
    if (at >= n || bytes[at] != ',') return {};
    ++at;
    if (i != 6) continue;
    // The hours: no sign for 0, no leading zeros, -32768 to 32767.
    const bool negative = at < n && bytes[at] == '-';
    if (negative) ++at;
    const std::size_t digitsStart = at;
    long magnitude = 0;
    while (at < n && isDigit(bytes[at])) magnitude = magnitude * 10 + (bytes[at++] - '0');
    const std::size_t digits = at - digitsStart;
    if (digits == 0 || digits > 5) return {};
    if (bytes[digitsStart] == '0' && (digits > 1 || negative)) return {};
    const long value = negative ? -magnitude : magnitude;
    if (value < -32768 || value > 32767) return {};
    look.hoursWorked = static_cast<std::int16_t>(value);
    if (at >= n || bytes[at] != ',') return {};
    ++at;
  }
  if (at < n && bytes[at] == '\n') {
    look.lineEndLength = 1;
  } else if (at + 1 < n && bytes[at] == '\r' && bytes[at + 1] == '\n') {
    look.lineEndLength = 2;
  } else {
    return {};
  }
  look.length = at + look.lineEndLength;
  return look;
}

// Both looks give the same: nothing, or the same line with the same quotes,
// hours and line end.
inline bool sameLook(const WriterFormLine& a, const WriterFormLine& b) {
  if (a.length != b.length) return false;
  if (a.length == 0) return true;
  return a.lineEndLength == b.lineEndLength && a.quotes == b.quotes &&
         a.hoursWorked == b.hoursWorked;
}

// The extent is that of the look: nothing, or the same length, line end and
// last name.
inline bool sameExtent(const WriterFormExtent& extent, const WriterFormLine& look) {
  if (extent.length != look.length) return false;
  if (look.length == 0) return true;
  return extent.lineEndLength == look.lineEndLength && extent.lastNameLength + 1u == look.quotes[1];
}

}  // namespace vortim
