// Record lines in exactly the form that the writer gives them (or with LF
// alone for their line end): files the program wrote itself hold nothing
// else. RecordReader reads such a line without the item reader and copies
// it as its bytes without formatting it anew, which is most of the work of
// a pass; it leaves every other line to the item reader. Nothing but
// RecordReader (and the tests) uses this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "store/record.h"

namespace vortim {

// One look at the line at the start of `bytes`: for a whole line in the
// writer's form, its length with its line end, which bytes end it, where its
// sixteen quotes stand and its hours; a length of 0 for any other line. The
// form, kept narrow on purpose: seven quoted texts, the hours, the quoted
// phone, a line end (CR LF, or LF alone as other tools end lines), nothing
// between them; each text fits its field, has no trailing blank and holds
// only printable bytes other than the double quote; the hours are written
// as the writer writes them (no sign for 0, no leading zeros, -32768 to
// 32767). For such a line, recordLine of the record is the line itself,
// its line end made CR LF.
struct WriterFormLine {
  std::size_t length = 0;
  std::size_t lineEndLength = 0;  // 2 for CR LF, 1 for LF alone
  std::array<std::uint8_t, 16> quotes{};
  std::int16_t hoursWorked = 0;

  std::string_view lastName(const std::uint8_t* line) const {
    return {reinterpret_cast<const char*>(line) + 1, std::size_t{quotes[1]} - 1u};
  }
};
WriterFormLine lookAtWriterFormLine(std::span<const std::uint8_t> bytes);

// The record of a line that lookAtWriterFormLine took, as the item reader
// would read it (no text kept whole), without looking at the line again.
void fillFromWriterFormLine(const std::uint8_t* line, const WriterFormLine& look,
                            PersonRecord& record);

// The texts, hours and line of a line that lookAtWriterFormLine took,
// where they stand in it.
// Inline: the export's reading takes it for every line.
inline void textsOfWriterFormLine(const std::uint8_t* line, const WriterFormLine& look,
                                  RecordTexts& texts) {
  for (std::size_t i = 0; i < texts.texts.size(); ++i) {
    texts.texts[i] = std::string_view(reinterpret_cast<const char*>(line) + look.quotes[2 * i] + 1,
                                      std::size_t{look.quotes[2 * i + 1]} - look.quotes[2 * i] - 1);
  }
  texts.hoursWorked = look.hoursWorked;
  texts.line = std::string_view(reinterpret_cast<const char*>(line), look.length);
}

// The last name of a line that lookAtWriterFormLine took, `length` bytes
// long, in capitals, in place: the one change a copy makes to such a line.
void upperCaseWriterFormLastName(std::uint8_t* line, std::size_t length);

// Both steps at once: the line's length (0 for another form, `record` then
// left alone).
std::size_t readWriterFormLine(std::span<const std::uint8_t> bytes, PersonRecord& record);

// The look at a line as a copy needs it: the line's length with its line
// end, which bytes end it and the length of its last name; a length of 0
// for any line that lookAtWriterFormLine does not take. It takes exactly
// the lines that lookAtWriterFormLine takes.
struct WriterFormExtent {
  std::uint32_t length = 0;
  std::uint16_t lineEndLength = 0;
  std::uint16_t lastNameLength = 0;
};
WriterFormExtent measureWriterFormLine(std::span<const std::uint8_t> bytes);

// The extent of a line that lookAtWriterFormLine looked at.
inline WriterFormExtent extentOf(const WriterFormLine& look) {
  if (look.length == 0) return {};
  return {static_cast<std::uint32_t>(look.length), static_cast<std::uint16_t>(look.lineEndLength),
          static_cast<std::uint16_t>(look.quotes[1] - 1u)};
}

// The quotes and the controls (bytes below 0x20, and 0x7F) among the 64
// bytes at `at`, a bit per byte. markWord takes 16 at a time where the
// machine can; markWordBytewise gives the same a byte at a time.
struct WordMarks {
  std::uint64_t quotes;
  std::uint64_t controls;
};
WordMarks markWord(const std::uint8_t* at);
WordMarks markWordBytewise(const std::uint8_t* at);

}  // namespace vortim
