// The order in which sort.exe writes the lines of a text: letter case folded,
// equal lines in their order. Lines are not copied: the order is a list of
// places in the text, 16 bytes a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vortim::interpreter {

// The lines of `text`: the data ends at its end or its first Ctrl-Z; a line
// ends at LF, a CR before it belonging to the line end, except where the LF
// stands inside a quoted item as the record reader takes items (a double
// quote that begins an item, up to the next double quote); a last line
// without line end counts; a line of nothing but blanks carries no record and is
// left out.
// Ordered by their bytes with a-z as A-Z and other bytes by their unsigned
// value, a line before every longer line that it begins; equal lines keep
// their order. Calls `emit` with each line, without its line end, in that
// order. Returns false, emitting nothing, when the text has more than
// `maxLines` lines or 4 GiB or more of bytes.
bool sortLines(std::string_view text, std::size_t maxLines,
               const std::function<void(std::string_view)>& emit);

// Where bytes other than Ctrl-Z stand behind the first Ctrl-Z of `text`: the
// offset of that Ctrl-Z, nullopt when there are none. Such a text is
// damaged; sorting it would drop them.
std::optional<std::size_t> hiddenBytesAt(std::string_view text);

}  // namespace vortim::interpreter
