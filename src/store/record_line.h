// The record line format: the writer that turns a record into its line, and
// the reader that takes records back out of the bytes of a data file. Pure:
// the bytes come from the caller a block at a time, and what goes wrong is
// handed back, so every case is testable from a table of bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "store/record.h"

namespace vortim {

inline constexpr std::size_t kBlockSize = 512;
// The end-of-data mark: nothing behind it is ever read.
inline constexpr std::uint8_t kCtrlZ = 0x1A;

// The record as one line: seven quoted texts, the hours in decimal, the
// quoted phone, CR LF. Each text is recordText, whole where the record keeps
// it so; texts lose their trailing blanks and nothing else, except the bytes
// that would break the line when it is read back or sorted: a double quote
// (it would end its item early) is written as an apostrophe, a Ctrl-Z (it
// would end the data) and a CR or LF (the sort would split the line there)
// as a blank.
std::string recordLine(const PersonRecord& record);

// Where the reader's bytes come from.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Puts the next bytes of the file at the start of `space`, at most its
  // size, and gives their count; 0 at the physical end.
  virtual std::size_t readBlock(std::span<std::uint8_t> space) = 0;
};

enum class ReadFailure {
  None,
  PastEnd,       // the data ended before an item's first byte
  Overflow,      // the hours item lies outside -32768 to 32767 after rounding
  TypeMismatch,  // the hours item breaks its type mark
};

// Bytes other than Ctrl-Z behind the end-of-data mark: no step reads them,
// so a file with them is damaged, and no step may change it.
struct HiddenBytes {
  std::uint64_t markOffset;   // the first Ctrl-Z, counted from 0
  std::uint64_t firstHidden;  // the first byte behind it that is not a Ctrl-Z
  std::uint64_t behindMark;   // every byte behind the mark, Ctrl-Z or not
};

// Reads one file from its start. Asks its source for a block of kBlockSize
// only when every byte before has been taken. Once the data has ended at a
// Ctrl-Z it reads on to the physical end, only to see whether anything but
// Ctrl-Z stands there; it never asks again after the physical end.
//
// Line ends: CR LF, or LF alone. Blanks, CRs and LFs where a record would
// begin carry no record and are passed over, so blank lines between and
// after records are skipped.
class RecordReader {
 public:
  // True once the data has ended; passes over the blank lines before the
  // next record, and takes nothing else.
  bool atEnd(BlockSource& source);

  // Reads the nine items of a record, storing each item as it is read
  // (storeItem: over-long texts are kept whole); takes nothing behind the
  // ninth. On a failure it stops there: the fields before it are replaced,
  // the rest are not (a bad hours item is taken whole, with what ends it).
  ReadFailure readRecord(BlockSource& source, PersonRecord& record);

  // Takes every byte up to the end of data, records or not.
  void skipToEnd(BlockSource& source);

  // Set once the data has ended at a Ctrl-Z with other bytes behind it.
  const std::optional<HiddenBytes>& hiddenBytes() const { return hidden_; }

  // True when the last byte taken ended a line and the data has not ended:
  // from here on this reader reads as a new one would from offset().
  bool atLineStart() const { return moreData_ && position_ > 0 && block_[position_ - 1] == '\n'; }

  // Bytes taken from the file so far, and where the last record read began
  // (behind the blank lines before it).
  std::uint64_t offset() const { return blockStart_ + position_; }
  std::uint64_t recordStart() const { return recordStart_; }

 private:
  int peek(BlockSource& source);
  int take(BlockSource& source);
  int skipBlanks(BlockSource& source);
  int skipGap(BlockSource& source);
  void takeItemEnd(BlockSource& source);
  bool readText(BlockSource& source);
  ReadFailure readInteger(BlockSource& source, std::int16_t& value);
  void lookBehindMark(BlockSource& source);

  std::array<std::uint8_t, kBlockSize> block_{};
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  std::uint64_t blockStart_ = 0;
  std::uint64_t recordStart_ = 0;
  bool moreData_ = true;
  std::optional<HiddenBytes> hidden_;
  // The item being read, kept to spare an allocation per item.
  std::string item_;
};

}  // namespace vortim
