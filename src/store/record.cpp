#include "store/record.h"

#include <algorithm>
#include <span>
#include <type_traits>

#include "runtime/errors.h"
#include "runtime/number_syntax.h"

namespace vortim {

namespace {

// One switch for both constnesses.
template <typename Record>
auto fieldBytes(Record& record, Field field) {
  using Bytes = std::span<std::remove_reference_t<decltype(record.phone[0])>>;
  switch (field) {
    case Field::LastName:
      return Bytes(record.lastName);
    case Field::FirstName:
      return Bytes(record.firstName);
    case Field::Address:
      return Bytes(record.address);
    case Field::City:
      return Bytes(record.city);
    case Field::State:
      return Bytes(record.state);
    case Field::Dept:
      return Bytes(record.dept);
    case Field::Ssn:
      return Bytes(record.ssn);
    case Field::Phone:
      return Bytes(record.phone);
  }
  return Bytes(record.phone);
}

}  // namespace

std::size_t fieldWidth(Field field) {
  PersonRecord probe{};
  return fieldBytes(probe, field).size();
}

void storeField(PersonRecord& record, Field field, std::string_view text) {
  std::span<char> bytes = fieldBytes(record, field);
  std::size_t kept = std::min(text.size(), bytes.size());
  std::copy_n(text.begin(), kept, bytes.begin());
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(kept), bytes.end(), ' ');
}

std::string fieldText(const PersonRecord& record, Field field) {
  std::span<const char> bytes = fieldBytes(record, field);
  return std::string(bytes.begin(), bytes.end());
}

std::string trimTrailingBlanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string trimLeadingBlanks(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  return std::string(start == std::string_view::npos ? std::string_view() : text.substr(start));
}

std::string toUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return upper;
}

std::string normaliseLastName(std::string_view text) {
  return toUpperCase(trimLeadingBlanks(trimTrailingBlanks(text)));
}

bool recordsMatch(std::string_view searchName, const PersonRecord& record) {
  return trimTrailingBlanks(searchName) == trimTrailingBlanks(fieldText(record, Field::LastName));
}

std::int16_t hoursToInteger(float x, Stops& stops, ErrorLocation where) {
  std::int16_t hours = 0;
  if (roundToInteger16(x, hours) != NumberFailure::None) stops.stopWithError(kOverflow, where);
  return hours;
}

bool fitsRecordLine(std::string_view text) {
  return text.find_first_of("\"\x1A") == std::string_view::npos;
}

}  // namespace vortim
