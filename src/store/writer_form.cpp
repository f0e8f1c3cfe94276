#include "store/writer_form.h"

#include <array>
#include <string_view>

namespace vortim {

namespace {

constexpr std::uint8_t kQuote = '"';

bool printable(std::uint8_t byte) { return byte >= 0x20 && byte != 0x7F && byte != kQuote; }

class Scan {
 public:
  explicit Scan(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool take(std::uint8_t byte) {
    if (at_ >= bytes_.size() || bytes_[at_] != byte) return false;
    ++at_;
    return true;
  }

  // A quoted text of at most `width` bytes; its bytes go to `text`.
  bool quoted(std::size_t width, std::string_view& text) {
    if (!take(kQuote)) return false;
    std::size_t start = at_;
    while (at_ < bytes_.size() && printable(bytes_[at_])) ++at_;
    std::size_t length = at_ - start;
    if (length > width || !take(kQuote)) return false;
    if (length > 0 && bytes_[at_ - 2] == ' ') return false;
    text = std::string_view(reinterpret_cast<const char*>(bytes_.data() + start), length);
    return true;
  }

  bool hours(std::int16_t& value) {
    bool negative = take('-');
    std::size_t start = at_;
    long magnitude = 0;
    while (at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9' && at_ - start < 6) {
      magnitude = magnitude * 10 + (bytes_[at_] - '0');
      ++at_;
    }
    std::size_t digits = at_ - start;
    if (digits == 0 || digits > 5) return false;
    if (bytes_[start] == '0' && (digits > 1 || negative)) return false;
    long signedValue = negative ? -magnitude : magnitude;
    if (signedValue < -32768 || signedValue > 32767) return false;
    value = static_cast<std::int16_t>(signedValue);
    return true;
  }

  std::size_t at() const { return at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

constexpr std::array kTextsBeforeHours{Field::LastName, Field::FirstName, Field::Address,
                                       Field::City,     Field::State,     Field::Dept,
                                       Field::Ssn};

}  // namespace

std::size_t readWriterFormLine(std::span<const std::uint8_t> bytes, PersonRecord& record) {
  Scan scan(bytes);
  std::array<std::string_view, 8> texts;
  for (std::size_t i = 0; i < kTextsBeforeHours.size(); ++i) {
    if (!scan.quoted(fieldWidth(kTextsBeforeHours[i]), texts[i]) || !scan.take(',')) return 0;
  }
  std::int16_t hours = 0;
  if (!scan.hours(hours) || !scan.take(',')) return 0;
  if (!scan.quoted(fieldWidth(Field::Phone), texts[7])) return 0;
  if (!scan.take('\r') || !scan.take('\n')) return 0;

  // Whatever else a record may carry is as a fresh read leaves it.
  PersonRecord read{};
  for (std::size_t i = 0; i < kTextsBeforeHours.size(); ++i) {
    storeField(read, kTextsBeforeHours[i], texts[i]);
  }
  storeField(read, Field::Phone, texts[7]);
  read.hoursWorked = hours;
  record = read;
  return scan.at();
}

}  // namespace vortim
