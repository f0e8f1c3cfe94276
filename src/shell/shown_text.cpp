/*
 * Replaces bytes below 0x20 and 0x7F one for one; UTF-8 bytes from 0x80 up stay.
 */
#include "shell/shown_text.h"

namespace vortim {

std::string shownText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

}  // namespace vortim
