// The record line format: the writer that turns a record into its line, and
// the reader that takes records back out of the bytes of a data file. Pure:
// the bytes come from the caller a block at a time, and what goes wrong is
// handed back, so every case is testable from a table of bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "store/record.h"

namespace vortim {

inline constexpr std::size_t kBlockSize = 512;
// The end-of-data mark: nothing behind it is ever read.
inline constexpr std::uint8_t kCtrlZ = 0x1A;

// The record as one line: seven quoted texts, the hours in decimal, the
// quoted phone, CR LF. Texts lose their trailing blanks and nothing else,
// except the two bytes that would break the line when it is read back: a
// double quote (it would end its item early) is written as an apostrophe, a
// Ctrl-Z (it would end the data) as a blank.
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

// Reads one file from its start. Asks its source for a block of kBlockSize
// only when every byte before has been taken, and never again once the data
// has ended (at the physical end or the first Ctrl-Z).
class RecordReader {
 public:
  // True once the data has ended; looks at the next byte without taking it.
  bool atEnd(BlockSource& source);

  // Reads the nine items of a record, storing each field as its item is
  // read; takes nothing behind the ninth. On a failure it stops there: the
  // fields before it are replaced, the rest are not (a bad hours item is
  // taken whole, with what ends it).
  ReadFailure readRecord(BlockSource& source, PersonRecord& record);

 private:
  int peek(BlockSource& source);
  int take(BlockSource& source);
  int skipBlanks(BlockSource& source);
  void takeItemEnd(BlockSource& source);
  bool readText(BlockSource& source);
  ReadFailure readInteger(BlockSource& source, std::int16_t& value);
  void keep(std::uint8_t byte);

  std::array<std::uint8_t, kBlockSize> block_{};
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
  bool moreData_ = true;
  // The item being read, kept to spare an allocation per item.
  std::string item_;
};

}  // namespace vortim
