/*
 * Turns text into the fixed-width fields of a record and back. Storing copies and blank-pads the
 * bytes, and a text too long for its field may also be kept whole in the record's WholeTexts,
 * marked by a bit per field. Reading asks that side store first and falls back to the padded
 * bytes, so each store into a field must also settle its bit. The last-name helpers build on these
 * two paths, while matching looks at the field's bytes alone.
 */
#include "store/record.h"

#include <algorithm>
#include <bit>
#include <cstring>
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

// The new object has no store yet, so copying one without kept texts allocates nothing.
WholeTexts::WholeTexts(const WholeTexts& other) { *this = other; }

WholeTexts& WholeTexts::operator=(const WholeTexts& other) {
  if (this == &other) return *this;
  // Clearing the bits is enough here: find looks at them before the strings, and the strings' room
  // stays for the next long text.
  if (!other.store_ || other.store_->kept == 0) {
    if (store_) store_->kept = 0;
    return *this;
  }
  if (!store_) store_ = std::make_unique<Store>();
  *store_ = *other.store_;
  return *this;
}

void WholeTexts::keep(Field field, std::string_view text) {
  if (!store_) store_ = std::make_unique<Store>();
  store_->texts[static_cast<std::size_t>(field)].assign(text);
  store_->kept = static_cast<std::uint8_t>(store_->kept | bitOf(field));
}

void storeField(PersonRecord& record, Field field, std::string_view text) {
  std::span<char> bytes = fieldBytes(record, field);
  std::size_t kept = std::min(text.size(), bytes.size());
  std::copy_n(text.begin(), kept, bytes.begin());
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(kept), bytes.end(), ' ');
  // Dropping only clears the bit. Without it, recordTextView would go on giving the earlier long
  // text instead of the bytes just stored.
  record.wholeTexts.drop(field);
}

void storeItem(PersonRecord& record, Field field, std::string_view text) {
  storeField(record, field, text);
  std::size_t end = text.find_last_not_of(' ');
  std::size_t length = end == std::string_view::npos ? 0 : end + 1;
  // Trailing blanks do not count as length: for State, two bytes wide, "TX   " has length 2 and is
  // not kept, while "TEX" is kept whole beside the field's "TE".
  if (length > fieldWidth(field)) record.wholeTexts.keep(field, text.substr(0, length));
}

std::string_view recordTextView(const PersonRecord& record, Field field) {
  if (const std::string* whole = record.wholeTexts.find(field)) return *whole;
  std::span<const char> bytes = fieldBytes(record, field);
  std::size_t length = bytes.size();
  // Blanks pad most fields, often many: eight are looked at together, and
  // in the word that holds the last other byte its place is the highest
  // byte not a blank.
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020;
  // Little-endian puts the last byte of the text highest in the word, so leading zero bits count
  // trailing blanks. City "BOSTON" in ten bytes: the last eight are "STON" and four blanks, the
  // XOR leaves 33 leading zero bits, 33 / 8 = 4, and 10 - 4 = 6.
  if constexpr (std::endian::native == std::endian::little) {
    for (std::uint64_t word; length >= 8; length -= 8) {
      std::memcpy(&word, bytes.data() + length - 8, 8);
      if (std::uint64_t other = word ^ kEightBlanks; other != 0) {
        length -= static_cast<std::size_t>(std::countl_zero(other)) / 8;
        return std::string_view(bytes.data(), length);
      }
    }
  }
  while (length > 0 && bytes[length - 1] == ' ') --length;
  return std::string_view(bytes.data(), length);
}

RecordTexts recordTexts(const PersonRecord& record) {
  RecordTexts texts;
  for (Field field : kTextFields) {
    texts.texts[static_cast<std::size_t>(field)] = recordTextView(record, field);
  }
  texts.hoursWorked = record.hoursWorked;
  return texts;
}

std::string recordText(const PersonRecord& record, Field field) {
  return std::string(recordTextView(record, field));
}

void upperCaseLastName(PersonRecord& record) {
  const std::string* whole = record.wholeTexts.find(Field::LastName);
  std::string upper = whole ? toUpperCase(*whole) : toUpperCase(fieldText(record, Field::LastName));
  // The padded field text never exceeds the width, so storing it keeps nothing whole; a kept name
  // is cut to the field again and kept again in capitals.
  storeItem(record, Field::LastName, upper);
}

void upperCaseLastNameInPlace(PersonRecord& record) {
  if (record.wholeTexts.find(Field::LastName) != nullptr) {
    upperCaseLastName(record);
    return;
  }
  upperCaseAscii(record.lastName);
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
  upperCaseAscii(upper);
  return upper;
}

std::string normaliseLastName(std::string_view text) {
  // An all-blank text comes out empty.
  return toUpperCase(trimLeadingBlanks(trimTrailingBlanks(text)));
}

bool recordsMatch(std::string_view searchName, const PersonRecord& record) {
  // Called for every record of a pass that the item reader reads.
  auto trimmed = [](std::string_view text) {
    std::size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  };
  // Case and leading blanks count, so the search name should come through normaliseLastName. A
  // last name kept whole is compared by its first 15 bytes only.
  return trimmed(searchName) ==
         trimmed(std::string_view(record.lastName.data(), record.lastName.size()));
}

bool fitsRecordLine(std::string_view text) {
  return text.find_first_of("\"\x1A") == std::string_view::npos;
}

}  // namespace vortim
