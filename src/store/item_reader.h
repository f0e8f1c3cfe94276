// The item-by-item reader of record lines: any line the format allows,
// read as the items rules say. RecordReader hands it every line that is
// not in the writer's own form, and it reads them in place, from the
// record reader's own bytes; nothing else uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/record.h"
#include "store/record_line.h"

namespace vortim {

// Where the first byte that ends an item of the kind, or that a line must
// take care of, stands among the bytes from `at` to `end`, or `end`: for a
// quoted text the quote or any control (a zero byte, a Ctrl-Z among them);
// for an unquoted text also a comma; for the hours item a zero byte, a
// Ctrl-Z, a blank, a comma, CR or LF. The reader's search, sixteen bytes at
// once where the machine can; the ...Bytewise form gives the same a byte
// at a time.
enum class ItemKind { QuotedText, Text, Hours };
const std::uint8_t* findItemEnd(ItemKind kind, const std::uint8_t* at, const std::uint8_t* end);
const std::uint8_t* findItemEndBytewise(ItemKind kind, const std::uint8_t* at,
                                        const std::uint8_t* end);

// Takes the bytes of `in` from its read position on, asking `in` to read
// on only when it has looked at every byte it holds. Once the data has
// ended at a Ctrl-Z it reads on to the physical end, only to see whether
// anything but Ctrl-Z stands there; it never asks again after the physical
// end.
//
// Line ends: CR LF, or LF alone. Blanks, CRs and LFs where a record would
// begin carry no record and are passed over, so blank lines between and
// after records are skipped.
class ItemReader {
 public:
  // True once the data has ended; passes over the blank lines before the
  // next record, and takes nothing else.
  bool atEnd(RecordReader& in, BlockSource& source);

  // Reads the nine items of a record, storing each item as it is read
  // (storeItem: over-long texts are kept whole); takes nothing behind the
  // ninth. On a failure it stops there: the fields before it are replaced,
  // the rest are not (a bad hours item is taken whole, with what ends it).
  // `texts`, where given, views the record's texts after a read that did
  // not fail, where they were read or in `record`, until the next call.
  ReadFailure readRecord(RecordReader& in, BlockSource& source, PersonRecord& record,
                         RecordTexts* texts = nullptr);

  // Set once the data has ended at a Ctrl-Z with other bytes behind it.
  const std::optional<HiddenBytes>& hiddenBytes() const { return hidden_; }

  // Whether the hours of the last record read stood in quotes.
  bool hoursQuoted() const { return hoursQuoted_; }

  // True when no text of the last record read holds a control, nor, where
  // it stood without quotes, a double quote: its line then needs no care.
  bool textsPlain() const { return textsPlain_; }

  // True when the last byte `in` gave ended a line and the data has not
  // ended: from here on a new reader reads as this one would.
  bool atLineStart(const RecordReader& in) const;

  // Where the last record read began (behind the blank lines before it).
  std::uint64_t recordStart() const { return recordStart_; }

  // While set, the reader takes only the bytes `in` holds: where it would
  // read on, or meets the end mark, it stops as at the end of data and
  // says so in ranOut(), having changed nothing but `in`'s read position.
  // A run of records read so can then be cut back to the last whole one.
  void readHeldBytesOnly(bool only) {
    heldOnly_ = only;
    ranOut_ = false;
  }
  bool ranOut() const { return ranOut_; }

 private:
  struct Cursor;
  int peek(Cursor& c);
  int peekSlowly(Cursor& c);
  int skipBlanks(Cursor& c);
  int skipGap(Cursor& c);
  void takeItemEnd(Cursor& c);
  template <ItemKind kKind>
  std::string_view readItem(Cursor& c);
  template <Field kField>
  bool readText(Cursor& c, PersonRecord& record, std::string_view* text);
  template <Field... kFields>
  bool readTexts(Cursor& c, PersonRecord& record, RecordTexts* texts);
  ReadFailure readInteger(Cursor& c, std::int16_t& value);
  void lookBehindMark(RecordReader& in, BlockSource& source);

  bool moreData_ = true;
  std::optional<HiddenBytes> hidden_;
  bool hoursQuoted_ = false;
  bool textsPlain_ = false;
  bool heldOnly_ = false;
  bool ranOut_ = false;
  std::uint64_t recordStart_ = 0;
  // An item whose bytes do not stand together in the record reader's
  // buffer: it spans a refill, or zero bytes are dropped from it.
  std::string pieces_;
};

}  // namespace vortim
