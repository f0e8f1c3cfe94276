// The one record type, its fixed-width fields and the text rules by which
// typed text goes into and out of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "host/text/ascii.h"
#include "runtime/stops.h"
#include "store/short_copy.h"

namespace vortim {

// The eight text fields, in the order of the items of a record line
// (hoursWorked stands between Ssn and Phone).
enum class Field { LastName, FirstName, Address, City, State, Dept, Ssn, Phone };

// Texts read from a file that are longer than their field, kept whole so
// that a record nobody changed goes back as it stood. Nothing is allocated
// until a record has such a text, and then once: clearing keeps the room.
class WholeTexts {
 public:
  WholeTexts() = default;
  WholeTexts(const WholeTexts& other);
  WholeTexts& operator=(const WholeTexts& other);
  WholeTexts(WholeTexts&&) noexcept = default;
  WholeTexts& operator=(WholeTexts&&) noexcept = default;
  ~WholeTexts() = default;

  // The whole text of `field`, or nullptr when its field holds all of it.
  // Inline, with drop: the readers ask for every field of every record.
  const std::string* find(Field field) const {
    if (!store_ || (store_->kept & bitOf(field)) == 0) return nullptr;
    return &store_->texts[static_cast<std::size_t>(field)];
  }
  void keep(Field field, std::string_view text);
  void drop(Field field) {
    if (store_) store_->kept = static_cast<std::uint8_t>(store_->kept & ~bitOf(field));
  }

 private:
  static std::uint8_t bitOf(Field field) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(field));
  }

  struct Store {
    std::array<std::string, 8> texts;
    std::uint8_t kept = 0;  // a bit per field
  };
  std::unique_ptr<Store> store_;
};

// A text field holds exactly its width: the text left-justified, blanks
// behind. There is no stored length. The one shared instance starts as all
// zero bytes (value-initialise it: PersonRecord record{};).
struct PersonRecord {
  std::array<char, 15> lastName;
  std::array<char, 15> firstName;
  std::array<char, 30> address;
  std::array<char, 10> city;
  std::array<char, 2> state;
  std::array<char, 7> dept;
  std::array<char, 12> ssn;
  std::int16_t hoursWorked;
  std::array<char, 12> phone;
  // Over-long texts as read; storeField drops a field's, storeItem keeps it.
  WholeTexts wholeTexts;
};

inline constexpr std::array kTextFields{Field::LastName, Field::FirstName, Field::Address,
                                        Field::City,     Field::State,     Field::Dept,
                                        Field::Ssn,      Field::Phone};
// The texts that stand before the hours in a record line.
inline constexpr std::array kLineTextFields{Field::LastName, Field::FirstName, Field::Address,
                                            Field::City,     Field::State,     Field::Dept,
                                            Field::Ssn};

// The widths of the text fields, in Field order, from the record itself.
inline constexpr std::array<std::size_t, 8> kFieldWidths{
    std::tuple_size_v<decltype(PersonRecord::lastName)>,
    std::tuple_size_v<decltype(PersonRecord::firstName)>,
    std::tuple_size_v<decltype(PersonRecord::address)>,
    std::tuple_size_v<decltype(PersonRecord::city)>,
    std::tuple_size_v<decltype(PersonRecord::state)>,
    std::tuple_size_v<decltype(PersonRecord::dept)>,
    std::tuple_size_v<decltype(PersonRecord::ssn)>,
    std::tuple_size_v<decltype(PersonRecord::phone)>};

constexpr std::size_t fieldWidth(Field field) {
  return kFieldWidths[static_cast<std::size_t>(field)];
}

// Copies the first `width` bytes of `text` into the field and fills the rest
// with blanks; a longer text loses its tail without a word. How typed
// answers are stored.
void storeField(PersonRecord& record, Field field, std::string_view text);

// As storeField, but a text that is longer than the field without its
// trailing blanks is also kept whole: how items read from a file are stored.
void storeItem(PersonRecord& record, Field field, std::string_view text);

// The bytes of a field known when the code is compiled.
template <Field kField>
constexpr auto& fieldOf(PersonRecord& record) {
  if constexpr (kField == Field::LastName) return record.lastName;
  if constexpr (kField == Field::FirstName) return record.firstName;
  if constexpr (kField == Field::Address) return record.address;
  if constexpr (kField == Field::City) return record.city;
  if constexpr (kField == Field::State) return record.state;
  if constexpr (kField == Field::Dept) return record.dept;
  if constexpr (kField == Field::Ssn) return record.ssn;
  if constexpr (kField == Field::Phone) return record.phone;
}

// storeItem for a field known when the code is compiled, inline: the item
// reader stores every item of every line it reads.
template <Field kField>
void storeItemIn(PersonRecord& record, std::string_view text) {
  auto& bytes = fieldOf<kField>(record);
  if (text.size() > bytes.size()) {
    storeItem(record, kField, text);
    return;
  }
  std::memset(bytes.data(), ' ', bytes.size());
  copyShort(bytes.data(), text.data(), text.size());
  record.wholeTexts.drop(kField);
}

// The field's text as it stands, without trailing blanks: the whole text
// where one is kept, else the field's. What screens show and lines hold.
std::string recordText(const PersonRecord& record, Field field);
// The same text where it stands in `record`, for as long as it is unchanged.
std::string_view recordTextView(const PersonRecord& record, Field field);

// A record's texts as recordTextView gives them, in Field order, and its
// hours: all that a reader who changes nothing needs of it.
struct RecordTexts {
  std::array<std::string_view, 8> texts;
  std::int16_t hoursWorked = 0;
  // The line that holds the texts, CR LF included, where the reader took it
  // in the writer's form; otherwise empty.
  std::string_view line;

  std::string_view operator[](Field field) const { return texts[static_cast<std::size_t>(field)]; }
};
RecordTexts recordTexts(const PersonRecord& record);

// The last name in capitals, the whole text too: how every record that
// passes through an edit or a delete is written back.
void upperCaseLastName(PersonRecord& record);

// As upperCaseLastName, without building strings where the last name is
// not kept whole: done for every record of a pass and of the copy back.
void upperCaseLastNameInPlace(PersonRecord& record);

// Exactly the field's width in bytes, pad blanks included.
std::string fieldText(const PersonRecord& record, Field field);

// Only the byte 0x20 counts as a blank for these two.
std::string trimTrailingBlanks(std::string_view text);
std::string trimLeadingBlanks(std::string_view text);

// Only a to z change; every other byte, 0x80 upward too, stays.
std::string toUpperCase(std::string_view text);

// Blanks cut at both ends, inner blanks kept, a to z in capitals: how every
// typed last name is looked up and stored.
std::string normaliseLastName(std::string_view text);

// Byte equality of the trimmed search name and the trimmed lastName. The
// search name is not cut to the field's width, so a longer one never matches.
bool recordsMatch(std::string_view searchName, const PersonRecord& record);

// Two bytes cannot stand in a stored text: a double quote would end its item
// early when the line is read back and shift every field behind it, a Ctrl-Z
// (0x1A) would end the file's data there and lose every record behind it. The
// field prompts refuse such a text with kDoubleQuoteRefused and ask again.
bool fitsRecordLine(std::string_view text);
inline constexpr std::string_view kDoubleQuoteRefused =
    "A double quote (\") or Ctrl+Z cannot be stored";

}  // namespace vortim
