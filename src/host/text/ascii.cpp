/*
 * Upper-cases a to z in place, one byte at a time.
 */
#include "host/text/ascii.h"

namespace vortim {

void upperCaseAscii(std::span<char> text) {
  for (char& c : text) c = upperAscii(c);
}

}  // namespace vortim
