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

// Calls `emit` with each line of `text`, without its line end, in order of
// their bytes with a-z taken as A-Z, a line before every longer line that it
// begins, equal lines in their order. The data ends at the first Ctrl-Z, an
// LF inside a quoted item does not end its line (as the record reader takes
// items), and blank lines are left out. Past `maxLines` lines or 4 GiB of
// bytes: false, and nothing emitted.
bool sortLines(std::string_view text, std::size_t maxLines,
               const std::function<void(std::string_view)>& emit);

// Where bytes other than Ctrl-Z stand behind the first Ctrl-Z of `text`: the
// offset of that Ctrl-Z, nullopt when there are none. Such a text is
// damaged; sorting it would drop them.
std::optional<std::size_t> hiddenBytesAt(std::string_view text);

}  // namespace vortim::interpreter
