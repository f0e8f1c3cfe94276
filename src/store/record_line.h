// The record line format: the one writer that turns a record into its line,
// and the one reader that takes records back out of the bytes of a data
// file. Pure: the bytes come from the caller a block at a time, and what
// goes wrong is handed back, so every case is testable from a table of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/text/end_mark.h"
#include "store/record.h"
#include "store/writer_form.h"

namespace vortim {

// The longest line the writer writes: every text at its field's width in
// quotes, a comma behind each item but the last, the hours as -32768, CR LF.
inline constexpr std::size_t kLongestRecordLine =
    std::accumulate(kFieldWidths.begin(), kFieldWidths.end(), std::size_t{0}) +
    2 * kFieldWidths.size() + kFieldWidths.size() + 6 + 2;
static_assert(kLongestRecordLine == 135);

// How much of a file the reader holds at a time: a system call per block,
// not per few records. Nothing in the files depends on it.
inline constexpr std::size_t kReadBlockSize = 64 * 1024;

// The record as one line: seven quoted texts, the hours in decimal, the
// quoted phone, CR LF. Each text is recordText, whole where the record keeps
// it so; texts lose their trailing blanks and nothing else, except the bytes
// that would break the line when it is read back or sorted: a double quote
// (it would end its item early) is written as an apostrophe, a Ctrl-Z (it
// would end the data) and a CR or LF (the sort would split the line there)
// as a blank.
std::string recordLine(const PersonRecord& record);
// The same, and whether the line copiesAsItStands (below).
std::string recordLine(const PersonRecord& record, bool& asItStands);
// The same from the record's texts and hours as recordTexts gives them,
// written into `line`, which keeps its room from call to call; the line
// stands at its start. `plainTexts` where the caller knows that no text
// holds a control or a double quote: the line then takes no second look.
std::string_view recordLine(const RecordTexts& record, std::string& line, bool& asItStands,
                            bool plainTexts = false);

// Where the reader's bytes come from.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Puts the next bytes of the file at the start of `space`, at most its
  // size, and gives their count; 0 at the physical end.
  virtual std::size_t readBlock(std::span<std::uint8_t> space) = 0;
};

// True when `line` is one whole line that RecordReader::copyRecords copies
// as it stands: in the writer's form, CR LF and all, its last name in
// capitals. A file of nothing but such lines is its own copy, so the copy
// back can move it into place instead of copying it.
bool copiesAsItStands(std::span<const std::uint8_t> line);

// Where RecordReader::copyRecords puts the lines it copies: the block of
// an output file.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // The bytes the block takes before it is full and goes out.
  virtual std::size_t room() = 0;
  // Adds `bytes`, lines or pieces of one (a line may come without its CR LF,
  // then the CR LF); `asTheyStand` when the lines they make copiesAsItStands.
  // A block that fills goes out.
  virtual void put(std::span<const std::uint8_t> bytes, bool asTheyStand) = 0;
};

enum class ReadFailure {
  None,
  PastEnd,       // the data ended before an item's first byte
  Overflow,      // the hours item lies outside -32768 to 32767 after rounding
  TypeMismatch,  // the hours item breaks its type mark
};

// What one RecordReader::copyRecords did.
struct CopiedRecords {
  std::size_t count = 0;   // records copied
  bool matchRead = false;  // the next record had the kept name: it was read, not copied
  ReadFailure failure = ReadFailure::None;
};

class ItemReader;

// Reads one file from its start, kReadBlockSize at a time, asking its
// source again only when the bytes it holds cannot finish what it reads.
// Once the data has ended at a Ctrl-Z it reads on to the physical end,
// only to see whether anything but Ctrl-Z stands there.
//
// Line ends: CR LF, or LF alone. Blanks, CRs and LFs where a record would
// begin carry no record and are passed over, so blank lines between and
// after records are skipped.
class RecordReader {
 public:
  RecordReader();
  RecordReader(RecordReader&&) noexcept;
  RecordReader& operator=(RecordReader&&) noexcept;
  ~RecordReader();

  // True once the data has ended; passes over the blank lines before the
  // next record, and takes nothing else.
  bool atEnd(BlockSource& source);

  // Reads the nine items of a record, storing each item as it is read
  // (storeItem: over-long texts are kept whole); takes nothing behind the
  // ninth. On a failure it stops there: the fields before it are replaced,
  // the rest are not (a bad hours item is taken whole, with what ends it).
  ReadFailure readRecord(BlockSource& source, PersonRecord& record);

  // As readRecord, for a reader who changes nothing: a line in the
  // writer's form is not put into `record`, `texts` views it in the
  // reader's bytes until the next call; any other record is read into
  // `record` and `texts` views it there or in the reader's bytes, also
  // until the next call.
  ReadFailure readTexts(BlockSource& source, PersonRecord& record, RecordTexts& texts);

  // What readRecord, upperCaseLastNameInPlace and putting recordLine into
  // `sink` do, for the records ahead whose last name is not `keep`: at
  // least one record is read (unless the data has ended), and the copy
  // ends before the end of the data, at a record with the name `keep`
  // (read into `record`, not copied), at a failure, at the end of the bytes
  // held, and where a call copies as many records as one at a time could
  // without the sink's block going out. A record with the name, a failure
  // and a line that sends the block out each come alone in a call, its
  // first read: the source is read no further once a call has copied a
  // record. `record` holds the last record read.
  CopiedRecords copyRecords(BlockSource& source, std::optional<std::string_view> keep,
                            LineSink& sink, PersonRecord& record);

  // What readRecord and recordsMatch do, for the records ahead whose last
  // name is not `keep`: as copyRecords with nothing copied, and ending, where
  // nothing else ends it, at the end of the bytes held, so that the caller
  // can show how far it got. `count` says how many records were passed over.
  CopiedRecords skipRecords(BlockSource& source, std::string_view keep, PersonRecord& record);

  // Set once the data has ended at a Ctrl-Z with other bytes behind it.
  std::optional<HiddenBytes> hiddenBytes() const;

  // Whether the hours of the last record read stood in quotes ("40"), as
  // other tools write them and the writer never does.
  bool hoursQuoted() const { return hoursQuoted_; }

  // Bytes taken from the file so far, and where the last record read began
  // (behind the blank lines before it).
  std::uint64_t offset() const;
  std::uint64_t recordStart() const { return recordStart_; }

 private:
  friend class ItemReader;
  bool refill(BlockSource& source);
  // The look at the line at `at` in the bytes held, and the extent alone
  // of the line at the position, where that is all a copy needs.
  WriterFormLine lookAt(std::size_t at) const;
  WriterFormExtent extentHere() const;
  WriterFormLine writerLineAt(BlockSource& source);
  void toItems();
  void backToWriterLines();
  ReadFailure readByItems(BlockSource& source, PersonRecord& record, RecordTexts* texts = nullptr);
  class ItemRun;
  bool itemRecordKept(std::string_view keep, const PersonRecord& record) const;
  CopiedRecords copyItemLines(BlockSource& source, std::optional<std::string_view> keep,
                              LineSink& sink, PersonRecord& record);
  CopiedRecords skipItemLines(BlockSource& source, std::string_view keep, PersonRecord& record);

  // The bytes read and not yet taken, from position_ to fill_.
  std::vector<std::uint8_t> bytes_;
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  std::uint64_t bufferStart_ = 0;  // the file offset of bytes_[0]
  bool physicalEnd_ = false;
  // Lines in the writer's own form are taken straight from the bytes; the
  // item reader takes the others, in place, until a line in that form
  // follows the end of one it read.
  bool writerLines_ = true;
  std::unique_ptr<ItemReader> items_;
  // Where a copy takes the texts of a record the item reader read, and
  // writes its line: kept, as their room is, from call to call.
  RecordTexts itemTexts_;
  std::string itemLine_;
  // The record a run reads into when the caller's holds the one it gave.
  PersonRecord spare_{};
  std::uint64_t recordStart_ = 0;
  bool hoursQuoted_ = false;
  // Lines the item reader takes before it looks for a line in the writer's
  // form again, and how many it took after the last look that failed.
  static constexpr std::uint32_t kLongestLookInterval = 64;
  std::uint32_t linesBeforeLook_ = 0;
  std::uint32_t lookInterval_ = 1;
};

}  // namespace vortim
