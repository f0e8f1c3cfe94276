// The records in the formats other tools read: CSV (RFC 4180) and JSON
// Lines, in UTF-8, each stored byte written as the character the screen
// shows for it; and the way back, from a CSV row to the texts create would
// store. Pure: bytes in, bytes out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"

namespace vortim {

// The header row, the field names in the order of the record line.
inline constexpr std::string_view kCsvHeader =
    "last_name,first_name,address,city,state,dept,ssn,hours,phone";

// A row written into the room given: its length, or 0 when the room was
// short of the `needed` bytes that this record's row may take.
struct PutRow {
  std::size_t written = 0;
  std::size_t needed = 0;
};

// The record as one CSV row (a field quoted when it holds a comma, a double
// quote, a CR or an LF), ending with CR LF.
PutRow putCsvRow(const RecordTexts& record, std::span<char> room);

// The record as one JSON object on a line of its own: the nine keys of the
// header, hours a number, every other value a string.
PutRow putJsonLine(const RecordTexts& record, std::span<char> room);

// The UTF-8 form of a stored text. Bytes 0x80-0xFF, 0x7F and the control
// bytes the line editor lets an operator type become the character the
// screen shows for them (Ctrl+A is U+263A); other bytes stay as they are.
std::string exportedText(std::string_view stored);

// The stored bytes of a UTF-8 text, or why it cannot be stored: the way
// back from exportedText, refusing what a typed answer could not hold.
struct ImportedText {
  std::string bytes;
  std::string refusal;  // empty when the text can be stored
};
ImportedText importedText(std::string_view utf8);

// Reads CSV a row at a time from bytes fed to it in any pieces. A row ends
// at CR LF, LF or CR alone outside quotes; a quoted field may hold all of
// them and "" for a quote.
class CsvRows {
 public:
  struct Row {
    std::uint64_t line = 0;           // where the row begins, counted from 1
    std::vector<std::string> fields;  // the first 16
    std::size_t fieldCount = 0;
    std::string fault;  // not empty: the row is not well-formed CSV
  };

  // Adds bytes; rows that they finish are taken with next().
  void feed(std::string_view bytes);
  // No more bytes: a last row without its line end is finished.
  void finish();
  // The next finished row, if any.
  std::optional<Row> next();

 private:
  void endField();
  void endRow();

  enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterCr };
  State state_ = State::FieldStart;
  std::uint64_t line_ = 1;
  bool lastCr_ = false;
  Row row_;
  bool rowOpen_ = false;
  std::string field_;
  std::size_t extraFields_ = 0;
  std::vector<Row> done_;
  std::size_t taken_ = 0;
};

}  // namespace vortim
