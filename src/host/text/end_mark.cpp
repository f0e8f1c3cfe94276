/*
 * Finds the first Ctrl-Z and the first other byte behind it across blocks of any size, carrying
 * file offsets from one feed to the next.
 */
#include "host/text/end_mark.h"

#include <cstring>

namespace vortim {

std::size_t EndMarkScan::feed(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* end = at + bytes.size();
  std::size_t data = bytes.size();
  if (!mark_) {
    const void* ctrlZ = std::memchr(at, kCtrlZ, bytes.size());
    if (ctrlZ) {
      data = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrlZ) - at);
      mark_ = offset_ + data;
      at += data + 1;
    } else {
      at = end;
    }
  } else {
    data = 0;
  }
  if (mark_ && !firstHidden_) {
    while (at < end && *at == kCtrlZ) ++at;
    // While only Ctrl-Z has followed the mark this stays unset, and the next block resumes the
    // search.
    if (at < end) firstHidden_ = offset_ + static_cast<std::uint64_t>(at - bytes.data());
  }
  offset_ += bytes.size();
  return data;
}

std::optional<HiddenBytes> EndMarkScan::hidden() const {
  if (!firstHidden_) return std::nullopt;
  // Fed "ab", two Ctrl-Z and "c" from offset 0: mark 2, first hidden 4, and 5 - 2 - 1 = 2 bytes
  // behind.
  return HiddenBytes{*mark_, *firstHidden_, offset_ - *mark_ - 1};
}

std::string_view dataOf(std::string_view bytes) {
  return bytes.substr(0, EndMarkScan().feed(bytes));
}

}  // namespace vortim
