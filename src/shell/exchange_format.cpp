#include "shell/exchange_format.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/code_page/cp437.h"
#include "store/record_line.h"

namespace vortim {

namespace {

constexpr std::array kCsvFields{Field::LastName, Field::FirstName, Field::Address, Field::City,
                                Field::State,    Field::Dept,      Field::Ssn};
constexpr std::array<std::string_view, 7> kJsonKeys{
    "{\"last_name\":\"", "\",\"first_name\":\"", "\",\"address\":\"", "\",\"city\":\"",
    "\",\"state\":\"",   "\",\"dept\":\"",       "\",\"ssn\":\""};

// The control bytes that the line editor types into a line as characters.
constexpr bool typable(std::uint8_t byte) {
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

// The UTF-8 form of each byte, ready to be copied: at most three bytes, as
// code page 437 lies in the Basic Multilingual Plane; four are kept so that
// one fixed-size copy writes any of them.
struct Utf8Form {
  std::array<char, 4> bytes{};
  std::uint8_t size = 0;
};

const std::array<Utf8Form, 256>& utf8Forms() {
  static const std::array<Utf8Form, 256> forms = [] {
    std::array<Utf8Form, 256> table;
    for (std::size_t i = 0; i < table.size(); ++i) {
      auto byte = static_cast<std::uint8_t>(i);
      std::string form;
      if (byte >= 0x80 || typable(byte)) {
        appendUtf8(cp437ToUnicode(byte), form);
      } else {
        form = std::string(1, static_cast<char>(byte));
      }
      std::memcpy(table[i].bytes.data(), form.data(), form.size());
      table[i].size = static_cast<std::uint8_t>(form.size());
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

// What a stored byte asks of the writer, as bits: nothing (it goes as it
// is), its UTF-8 form, or quotes around a CSV field / an escape in JSON.
enum : std::uint8_t { kAsIs = 0, kForm = 1, kCsvQuotes = 2, kJsonEscape = 4 };

constexpr std::array<std::uint8_t, 256> kByteNeeds = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(i);
    if (byte >= 0x80 || typable(byte)) {
      table[i] = kForm;
    } else if (byte < 0x20) {
      table[i] = kJsonEscape;
    }
  }
  table[','] |= kCsvQuotes;
  table['\r'] |= kCsvQuotes;
  table['\n'] |= kCsvQuotes;
  table['"'] |= kCsvQuotes | kJsonEscape;
  table['\\'] |= kJsonEscape;
  return table;
}();

inline std::uint64_t wordAt(std::string_view text, std::size_t at) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + at, 8);
  return word;
}

// Whether all eight bytes of `word` are printable ASCII but the comma and
// the quote: whether some byte is zero in a word is (w - 1s) & ~w & 80s.
inline bool plainCsvWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  auto hasZero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  auto hasLess = [](std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHighs; };
  return ((word & kHighs) | hasLess(word, 0x20) | hasZero(word ^ (kOnes * 0x7F)) |
          hasZero(word ^ (kOnes * ',')) | hasZero(word ^ (kOnes * '"'))) == 0;
}

// The needs of all of `text`'s bytes together.
std::uint8_t needsOf(std::string_view text) {
  std::uint8_t needs = 0;
  for (char c : text) needs |= kByteNeeds[static_cast<unsigned char>(c)];
  return needs;
}

// How a text is written: as it is, inside a CSV field's quotes (a quote
// doubled), or as a JSON string (the quote and the backslash escaped, the
// other control bytes as \u escapes).
enum class Setting { Bare, CsvQuoted, Json };

// Writes `text` at `to` byte by byte, each as itself or by its UTF-8 form,
// at most six bytes each.
char* putEachByte(std::string_view text, char* to, Setting setting) {
  bool json = setting == Setting::Json;
  const std::array<Utf8Form, 256>& forms = utf8Forms();
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    std::uint8_t needs = kByteNeeds[byte];
    if (needs & kForm) {
      std::memcpy(to, forms[byte].bytes.data(), 4);
      to += forms[byte].size;
    } else if ((c == '"' && setting != Setting::Bare) || (json && c == '\\')) {
      *to++ = json ? '\\' : c;
      *to++ = c;
    } else if (json && (needs & kJsonEscape)) {
      static constexpr char kHex[] = "0123456789abcdef";
      std::memcpy(to, "\\u00", 4);
      to[4] = kHex[byte >> 4];
      to[5] = kHex[byte & 0xF];
      to += 6;
    } else {
      *to++ = c;
    }
  }
  return to;
}

// Writes the UTF-8 form of the stored `text` at `to`: most texts are
// printable ASCII with nothing to escape and go with one copy.
char* putText(std::string_view text, char* to, bool json) {
  if ((needsOf(text) & (json ? kForm | kJsonEscape : kForm)) == 0) {
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
  }
  return putEachByte(text, to, json ? Setting::Json : Setting::Bare);
}

// The most bytes a row of these texts takes in any form: six a stored byte,
// and the keys, quotes and hours around them.
std::size_t mostBytes(const RecordTexts& record) {
  std::size_t most = 256;
  for (std::string_view text : record.texts) most += 6 * text.size();
  return most;
}

char* putString(std::string_view text, char* to) { return std::copy(text.begin(), text.end(), to); }

char* putNumber(std::int16_t number, char* to) { return std::to_chars(to, to + 8, number).ptr; }

// Whether every byte of a CSV field goes as it is; most fields are eight to
// sixteen bytes, which two words that may overlap cover.
bool plainCsv(std::string_view text) {
  if (text.size() < 8) return needsOf(text) == kAsIs;
  std::uint64_t last = wordAt(text, text.size() - 8);
  if (text.size() <= 16) return plainCsvWord(wordAt(text, 0)) && plainCsvWord(last);
  for (std::size_t at = 0; at + 8 < text.size(); at += 8) {
    if (!plainCsvWord(wordAt(text, at))) return false;
  }
  return plainCsvWord(last);
}

char* putBytes(std::string_view text, char* to) {
  if (text.size() >= 8 && text.size() <= 16) {
    std::memcpy(to, text.data(), 8);
    std::memcpy(to + text.size() - 8, text.data() + text.size() - 8, 8);
  } else {
    std::memcpy(to, text.data(), text.size());
  }
  return to + text.size();
}

// A field with a comma, a quote, a CR or an LF is quoted; the UTF-8 forms
// hold none of these, so the stored bytes tell.
char* putCsvField(std::string_view stored, char* to) {
  if (plainCsv(stored)) return putBytes(stored, to);
  std::uint8_t needs = needsOf(stored);
  if ((needs & kCsvQuotes) == 0) return putEachByte(stored, to, Setting::Bare);
  *to++ = '"';
  to = putEachByte(stored, to, Setting::CsvQuoted);
  *to++ = '"';
  return to;
}

// A record line in the writer's form. Its texts fit their fields (30 bytes
// at most) and hold no quote and no control byte, so a text goes out as its
// bytes unless it holds a byte from 0x80 up or `special` (the comma for
// CSV, the backslash for JSON). The line is copied where each text can be
// read 32 bytes at a time, and looked at 16 bytes at a time for those
// bytes: a row is mostly the line's bytes, put together by fixed-size
// copies, which may write up to 32 bytes past the row's end.
class WriterLine {
 public:
  WriterLine(const RecordTexts& record, char special) : record_(record) {
    std::string_view line = record.line;
    std::memcpy(held_.data(), line.data(), line.size());
    std::memset(held_.data() + line.size(), 0, 32);
#if defined(__SSE2__)
    // From the line where it stands, not from the copy just written; a line
    // is at least its 16 quotes long, so the last piece is its last sixteen
    // bytes, shifted past those looked at already.
    const __m128i kSpecial = _mm_set1_epi8(special);
    for (std::size_t at = 0; at < line.size(); at += 16) {
      std::size_t from = std::min(at, line.size() - 16);
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
      auto marks = static_cast<std::uint64_t>(
          _mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, kSpecial))));
      marks_[at / 64] |= (marks >> (at - from)) << (at % 64);
    }
#else
    for (std::size_t at = 0; at < line.size(); ++at) {
      auto byte = static_cast<unsigned char>(line[at]);
      if (byte >= 0x80 || line[at] == special) marks_[at / 64] |= std::uint64_t{1} << (at % 64);
    }
#endif
  }

  // The text of `field` as a CSV field or a JSON string.
  char* putCsv(Field field, char* to) const {
    return plain(field) ? putHeld(offsetOf(field), record_[field].size(), to)
                        : putCsvField(record_[field], to);
  }
  char* putJson(Field field, char* to) const {
    return plain(field) ? putHeld(offsetOf(field), record_[field].size(), to)
                        : putText(record_[field], to, true);
  }

  // The hours as the line writes them, between the commas behind the ssn's
  // closing quote and before the phone's opening one.
  char* putHours(char* to) const {
    std::size_t from = offsetOf(Field::Ssn) + record_[Field::Ssn].size() + 2;
    return putHeld(from, offsetOf(Field::Phone) - 2 - from, to);
  }

 private:
  std::size_t offsetOf(Field field) const {
    return static_cast<std::size_t>(record_[field].data() - record_.line.data());
  }

  bool plain(Field field) const {
    std::size_t start = offsetOf(field);
    std::size_t shift = start % 64;
    std::uint64_t bits = marks_[start / 64] >> shift;
    if (shift != 0) bits |= marks_[start / 64 + 1] << (64 - shift);
    // 30 bytes at most.
    return (bits & ((std::uint64_t{1} << record_[field].size()) - 1)) == 0;
  }

  char* putHeld(std::size_t from, std::size_t size, char* to) const {
    std::memcpy(to, held_.data() + from, 16);
    std::memcpy(to + 16, held_.data() + from + 16, 16);
    return to + size;
  }

  const RecordTexts& record_;
  std::array<char, kLongestRecordLine + 32> held_;
  // A bit for each byte of the line that needs care, and a word behind.
  std::array<std::uint64_t, kLongestRecordLine / 64 + 2> marks_{};
};

char* putCsvRow(const WriterLine& line, char* to) {
  for (Field field : kCsvFields) {
    to = line.putCsv(field, to);
    *to++ = ',';
  }
  to = line.putHours(to);
  *to++ = ',';
  to = line.putCsv(Field::Phone, to);
  std::memcpy(to, "\r\n", 2);
  return to + 2;
}

char* putJsonLine(const WriterLine& line, char* to) {
  for (std::size_t i = 0; i < kCsvFields.size(); ++i) {
    to = putString(kJsonKeys[i], to);
    to = line.putJson(kCsvFields[i], to);
  }
  to = putString("\",\"hours\":", to);
  to = line.putHours(to);
  to = putString(",\"phone\":\"", to);
  to = line.putJson(Field::Phone, to);
  return putString("\"}\n", to);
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
  text.resize(static_cast<std::size_t>(putText(stored, text.data(), false) - text.data()));
  return text;
}

PutRow putCsvRow(const RecordTexts& record, std::span<char> room) {
  PutRow put{0, mostBytes(record)};
  if (room.size() < put.needed) return put;
  char* to = room.data();
  if (!record.line.empty()) {
    put.written = static_cast<std::size_t>(putCsvRow(WriterLine(record, ','), to) - room.data());
    return put;
  }
  for (Field field : kCsvFields) {
    to = putCsvField(record[field], to);
    *to++ = ',';
  }
  to = putNumber(record.hoursWorked, to);
  *to++ = ',';
  to = putCsvField(record[Field::Phone], to);
  *to++ = '\r';
  *to++ = '\n';
  put.written = static_cast<std::size_t>(to - room.data());
  return put;
}

PutRow putJsonLine(const RecordTexts& record, std::span<char> room) {
  PutRow put{0, mostBytes(record)};
  if (room.size() < put.needed) return put;
  char* to = room.data();
  if (!record.line.empty()) {
    put.written = static_cast<std::size_t>(putJsonLine(WriterLine(record, '\\'), to) - room.data());
    return put;
  }
  for (std::size_t i = 0; i < kCsvFields.size(); ++i) {
    to = putString(kJsonKeys[i], to);
    to = putText(record[kCsvFields[i]], to, true);
  }
  to = putString("\",\"hours\":", to);
  to = putNumber(record.hoursWorked, to);
  to = putString(",\"phone\":\"", to);
  to = putText(record[Field::Phone], to, true);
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
