// The item reader the tests hold RecordReader's item path to: a byte at a
// time, from a 512-byte block of its own, each item in a string before it
// is stored. Plain on purpose, so that what it reads is plain to see; the
// store's own reader must read every file exactly as this one does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "store/record.h"
#include "store/record_line.h"

namespace vortim {

inline constexpr std::size_t kBlockSize = 512;

// Reads one file from its start. Asks its source for a block of kBlockSize
// only when every byte before has been taken. Once the data has ended at a
// Ctrl-Z it reads on to the physical end, only to see whether anything but
// Ctrl-Z stands there; it never asks again after the physical end.
//
// Line ends: CR LF, or LF alone. Blanks, CRs and LFs where a record would
// begin carry no record and are passed over, so blank lines between and
// after records are skipped.
class ReferenceItemReader {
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

  // Whether the hours of the last record read stood in quotes.
  bool hoursQuoted() const { return hoursQuoted_; }

  // True when the last byte taken ended a line and the data has not ended:
  // from here on this reader reads as a new one would from offset().
  bool atLineStart() const { return moreData_ && position_ > 0 && block_[position_ - 1] == '\n'; }

  // Bytes taken from the file so far, and where the last record read began
  // (behind the blank lines before it).
  std::uint64_t offset() const { return blockStart_ + position_; }
  std::uint64_t recordStart() const { return recordStart_; }

 private:
  int peek(BlockSource& source);
  int peekSlowly(BlockSource& source);
  int take(BlockSource& source);
  int skipBlanks(BlockSource& source);
  int skipGap(BlockSource& source);
  void takeItemEnd(BlockSource& source);
  bool readText(BlockSource& source);
  ReadFailure readInteger(BlockSource& source, std::int16_t& value);
  void lookBehindMark(BlockSource& source);
  // Where the bytes held from the read position end, or the first for which
  // `stop` holds.
  template <typename Stop>
  std::size_t runEnd(Stop stop) const;

  std::array<std::uint8_t, kBlockSize> block_{};
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  std::uint64_t blockStart_ = 0;
  std::uint64_t recordStart_ = 0;
  bool moreData_ = true;
  std::optional<HiddenBytes> hidden_;
  bool hoursQuoted_ = false;
  // The item being read, kept to spare an allocation per item.
  std::string item_;
};

}  // namespace vortim
