// Record lines in exactly the form that the writer gives them: files the
// program wrote itself hold nothing else. RecordReader reads such a line
// without the item reader and copies it as its bytes without formatting it
// anew, which is most of the work of a pass and of the copy back; it leaves
// every other line to the item reader. Nothing but RecordReader (and the
// tests) uses this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "store/record.h"

namespace vortim {

// When `bytes` begins with a whole line in the writer's form, fills `record`
// as the item reader would from it (no text kept whole) and gives the
// line's length, CR LF included; otherwise gives 0 and leaves `record` alone. The form, kept
// narrow on purpose: seven quoted texts, the hours, the quoted phone, CR
// LF, nothing between them; each text fits its field, has no trailing blank
// and holds only printable bytes other than the double quote; the hours are
// written as the writer writes them (no sign for 0, no leading zeros, -32768
// to 32767). For such a line, recordLine of the record is the line itself.
std::size_t readWriterFormLine(std::span<const std::uint8_t> bytes, PersonRecord& record);

// The length that readWriterFormLine gives for `bytes`, without filling a
// record; for a line in the writer's form, `lastName` is then its last
// name's text.
std::size_t writerFormLineLength(std::span<const std::uint8_t> bytes, std::string_view& lastName);

// The length that readWriterFormLine gives for `bytes`, without filling a
// record; for a line in the writer's form, `texts` then holds its texts,
// hours and line where they stand in `bytes`.
std::size_t writerFormLineTexts(std::span<const std::uint8_t> bytes, RecordTexts& texts);

// The quotes and the controls (bytes below 0x20, and 0x7F) among the 16
// bytes at `at`, a bit per byte; a byte past `available` counts as a
// control. markChunk takes the 16 at once where the machine can;
// markChunkBytewise gives the same a byte at a time.
struct ChunkMarks {
  unsigned quotes;
  unsigned controls;
};
ChunkMarks markChunk(const std::uint8_t* at, std::size_t available);
ChunkMarks markChunkBytewise(const std::uint8_t* at, std::size_t available);

}  // namespace vortim
