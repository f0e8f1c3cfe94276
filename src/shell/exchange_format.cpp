#include "shell/exchange_format.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "host/code_page/cp437.h"

namespace vortim {

namespace {

constexpr std::array kCsvFields{Field::LastName, Field::FirstName, Field::Address, Field::City,
                                Field::State,    Field::Dept,      Field::Ssn};
constexpr std::array<std::string_view, 7> kJsonKeys{
    "{\"last_name\":\"", "\",\"first_name\":\"", "\",\"address\":\"", "\",\"city\":\"",
    "\",\"state\":\"",   "\",\"dept\":\"",       "\",\"ssn\":\""};

// The control bytes that the line editor types into a line as characters.
bool typable(std::uint8_t byte) {
  switch (byte) {
    case 0x01:
    case 0x04:
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x13:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x7F:
      return true;
    default:
      return false;
  }
}

// The UTF-8 form of each byte.
const std::array<std::string, 256>& utf8Forms() {
  static const std::array<std::string, 256> forms = [] {
    std::array<std::string, 256> table;
    for (std::size_t i = 0; i < table.size(); ++i) {
      auto byte = static_cast<std::uint8_t>(i);
      if (byte >= 0x80 || typable(byte)) {
        appendUtf8(cp437ToUnicode(byte), table[i]);
      } else {
        table[i] = std::string(1, static_cast<char>(byte));
      }
    }
    return table;
  }();
  return forms;
}

// The byte for each character that exportedText writes, and for the
// characters that keyboards send for the same glyph.
const std::unordered_map<char32_t, std::uint8_t>& bytesOfCharacters() {
  static const std::unordered_map<char32_t, std::uint8_t> bytes = [] {
    std::unordered_map<char32_t, std::uint8_t> table;
    // ASCII as itself, the control bytes too: exportedText writes some of them so.
    for (unsigned byte = 0x01; byte < 0x80; ++byte) {
      table.emplace(static_cast<char32_t>(byte), static_cast<std::uint8_t>(byte));
    }
    for (unsigned byte = 0x01; byte <= 0xFF; ++byte) {
      char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(byte));
      if (glyph >= 0x80) table.emplace(glyph, static_cast<std::uint8_t>(byte));
    }
    return table;
  }();
  return bytes;
}

// How each stored byte goes out: as itself, or by its UTF-8 form.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> table{};
  for (int byte = 0x20; byte < 0x7F; ++byte) table[static_cast<std::size_t>(byte)] = true;
  return table;
}();

// Writes the UTF-8 form of the stored `text` at `to`, at most six bytes for
// each (a \u escape); a byte that is `doubled` (a quote in a quoted CSV
// field) goes twice, and JSON's escapes are used where `json` is set.
char* putText(std::string_view text, char* to, char doubled, bool json) {
  const std::array<std::string, 256>& forms = utf8Forms();
  // Printable ASCII but the quote and the backslash goes as it is, most
  // texts whole: 16 bytes are looked at together, which the compiler can do
  // at once.
  auto plain = [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(byte - 0x20) < 0x5F && c != '"' && c != '\\';
  };
  std::size_t at = 0;
  for (; at + 16 <= text.size(); at += 16) {
    bool all = true;
    for (std::size_t k = 0; k < 16; ++k) all &= plain(text[at + k]);
    if (!all) break;
    std::memcpy(to, text.data() + at, 16);
    to += 16;
  }
  while (at < text.size() && plain(text[at])) *to++ = text[at++];
  for (char c : text.substr(at)) {
    auto byte = static_cast<unsigned char>(c);
    if (kPlain[byte] && c != doubled && !(json && c == '\\')) {
      *to++ = c;
    } else if (c == doubled || c == '\\') {
      *to++ = json ? '\\' : c;
      *to++ = c;
    } else if (json && forms[byte].size() == 1) {
      static constexpr char kHex[] = "0123456789abcdef";
      *to++ = '\\';
      *to++ = 'u';
      *to++ = '0';
      *to++ = '0';
      *to++ = kHex[byte >> 4];
      *to++ = kHex[byte & 0xF];
    } else {
      const std::string& form = forms[byte];
      to = std::copy(form.begin(), form.end(), to);
    }
  }
  return to;
}

// The texts of a record in Field order.
using Texts = std::array<std::string_view, 8>;

Texts textsOf(const PersonRecord& record) {
  Texts texts;
  for (Field field : kTextFields) {
    texts[static_cast<std::size_t>(field)] = recordTextView(record, field);
  }
  return texts;
}

// The most bytes a row of these texts takes in any form: six a stored byte,
// and the keys, quotes and hours around them.
std::size_t mostBytes(const Texts& texts) {
  std::size_t most = 256;
  for (std::string_view text : texts) most += 6 * text.size();
  return most;
}

char* putString(std::string_view text, char* to) { return std::copy(text.begin(), text.end(), to); }

char* putNumber(std::int16_t number, char* to) { return std::to_chars(to, to + 8, number).ptr; }

// A CSV field with one of these is quoted.
bool needsQuotes(std::string_view text) {
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

char* putCsvField(std::string_view stored, char* to) {
  char* start = to;
  to = putText(stored, to, 0, false);
  // Most fields need no quotes: written as they are first, again if they do.
  if (!needsQuotes(std::string_view(start, static_cast<std::size_t>(to - start)))) return to;
  to = start;
  *to++ = '"';
  to = putText(stored, to, '"', false);
  *to++ = '"';
  return to;
}

// Decodes one UTF-8 character at `at`; nullopt for a malformed one.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : (lead & 0xF0) == 0xE0        ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t character = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    character = character << 6 | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (character < kLeast[length] || (character >= 0xD800 && character <= 0xDFFF) ||
      character > 0x10FFFF) {
    return std::nullopt;
  }
  at += length;
  return character;
}

std::string codePoint(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

}  // namespace

std::string exportedText(std::string_view stored) {
  std::string text(6 * stored.size(), '\0');
  text.resize(static_cast<std::size_t>(putText(stored, text.data(), 0, false) - text.data()));
  return text;
}

std::string_view textOf(const Texts& texts, Field field) {
  return texts[static_cast<std::size_t>(field)];
}

PutRow putCsvRow(const PersonRecord& record, std::span<char> room) {
  Texts texts = textsOf(record);
  PutRow put{0, mostBytes(texts)};
  if (room.size() < put.needed) return put;
  char* to = room.data();
  for (Field field : kCsvFields) {
    to = putCsvField(textOf(texts, field), to);
    *to++ = ',';
  }
  to = putNumber(record.hoursWorked, to);
  *to++ = ',';
  to = putCsvField(textOf(texts, Field::Phone), to);
  *to++ = '\r';
  *to++ = '\n';
  put.written = static_cast<std::size_t>(to - room.data());
  return put;
}

PutRow putJsonLine(const PersonRecord& record, std::span<char> room) {
  Texts texts = textsOf(record);
  PutRow put{0, mostBytes(texts)};
  if (room.size() < put.needed) return put;
  char* to = room.data();
  for (std::size_t i = 0; i < kCsvFields.size(); ++i) {
    to = putString(kJsonKeys[i], to);
    to = putText(textOf(texts, kCsvFields[i]), to, '"', true);
  }
  to = putString("\",\"hours\":", to);
  to = putNumber(record.hoursWorked, to);
  to = putString(",\"phone\":\"", to);
  to = putText(textOf(texts, Field::Phone), to, '"', true);
  to = putString("\"}\n", to);
  put.written = static_cast<std::size_t>(to - room.data());
  return put;
}

ImportedText importedText(std::string_view utf8) {
  const std::unordered_map<char32_t, std::uint8_t>& bytes = bytesOfCharacters();
  ImportedText imported;
  for (std::size_t at = 0; at < utf8.size();) {
    std::optional<char32_t> character = decodeUtf8(utf8, at);
    if (!character) return {"", "is not UTF-8"};
    std::optional<std::uint8_t> byte;
    if (auto found = bytes.find(*character); found != bytes.end()) {
      byte = found->second;
    } else {
      byte = unicodeToCp437(*character);
    }
    if (!byte || *byte == 0) {
      return {"", "holds " + codePoint(*character) + ", which code page 437 lacks"};
    }
    if (*byte == '"') return {"", "holds a double quote, which a stored text cannot hold"};
    if (*byte == 0x1A) {
      return {"", "holds a Ctrl+Z (" + codePoint(*character) + "), the end-of-file mark"};
    }
    if (*byte == '\r' || *byte == '\n') {
      return {"", "holds a line end (" + codePoint(*character) + ")"};
    }
    imported.bytes += static_cast<char>(*byte);
  }
  return imported;
}

void CsvRows::feed(std::string_view bytes) {
  constexpr std::size_t kMostKept = 64 * 1024;
  for (char c : bytes) {
    bool lineEnd = c == '\r' || (c == '\n' && !lastCr_);
    lastCr_ = c == '\r';
    if (state_ == State::AfterCr) {
      state_ = State::FieldStart;
      if (c == '\n') continue;
    }
    if (!rowOpen_) {
      rowOpen_ = true;
      row_.line = line_;
    }
    switch (state_) {
      case State::FieldStart:
      case State::Unquoted:
        if (c == '"' && state_ == State::FieldStart) {
          state_ = State::Quoted;
        } else if (c == ',') {
          endField();
          state_ = State::FieldStart;
        } else if (c == '\r' || c == '\n') {
          endField();
          endRow();
          state_ = c == '\r' ? State::AfterCr : State::FieldStart;
        } else {
          if (field_.size() < kMostKept) field_ += c;
          state_ = State::Unquoted;
        }
        break;
      case State::Quoted:
        if (c == '"') {
          state_ = State::QuoteInQuoted;
        } else if (field_.size() < kMostKept) {
          field_ += c;
        }
        break;
      case State::QuoteInQuoted:
        if (c == '"') {
          field_ += c;
          state_ = State::Quoted;
        } else if (c == ',') {
          endField();
          state_ = State::FieldStart;
        } else if (c == '\r' || c == '\n') {
          endField();
          endRow();
          state_ = c == '\r' ? State::AfterCr : State::FieldStart;
        } else {
          if (row_.fault.empty()) row_.fault = "text stands behind the closing quote of a field";
          field_ += c;
          state_ = State::Unquoted;
        }
        break;
      case State::AfterCr:
        break;
    }
    if (lineEnd) ++line_;
  }
}

void CsvRows::finish() {
  if (state_ == State::Quoted) {
    if (row_.fault.empty()) row_.fault = "a quoted field has no closing quote";
  }
  if (rowOpen_ && state_ != State::AfterCr) {
    endField();
    endRow();
  }
  state_ = State::FieldStart;
}

std::optional<CsvRows::Row> CsvRows::next() {
  if (taken_ == done_.size()) {
    done_.clear();
    taken_ = 0;
    return std::nullopt;
  }
  return std::move(done_[taken_++]);
}

void CsvRows::endField() {
  // More fields than a row can use are counted, not kept.
  if (row_.fields.size() < 16) {
    row_.fields.push_back(std::move(field_));
  } else {
    ++extraFields_;
  }
  field_.clear();
}

void CsvRows::endRow() {
  row_.fieldCount = row_.fields.size() + extraFields_;
  extraFields_ = 0;
  done_.push_back(std::move(row_));
  row_ = Row{};
  rowOpen_ = false;
}

}  // namespace vortim
