// Drives the typed-answer parser and the number scanner with arbitrary bytes
// and checks what their callers rely on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/input_parser.h"
#include "runtime/number_syntax.h"

namespace {

// Aborts itself where assert would vanish in a build with NDEBUG, so the checks hold in every
// build.
void require(bool holds) {
  if (!holds) std::abort();
}

// The same four characters as in the test for a blank line below; the two sets must stay alike.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);

  vortim::InputItem text = vortim::parseInputItem(line, vortim::InputKind::Text);
  require(text.text.size() <= size);
  require(text.failure == vortim::NumberFailure::None);
  // The text must be an unbroken piece of the line, so the parser may cut bytes off but not change
  // them. An empty text passes, since it is found at 0 in any line.
  require(line.find(text.text) != std::string_view::npos);
  if (text.behind) require(*text.behind != ' ');

  vortim::InputItem number = vortim::parseInputItem(line, vortim::InputKind::Number);
  require(std::isfinite(number.number));
  // Refuses negative zero only: -0.0 has the sign bit and equals 0, while -5 has the sign bit but
  // is not 0.
  require(!std::signbit(number.number) || number.number != 0);
  require(number.failure == vortim::NumberFailure::None || number.number == 0);
  require(number.text.empty());
  if (number.behind) require(!isBlank(*number.behind));
  // Nothing typed, or only blanks, counts as the number 0 and not as a failure.
  if (line.empty() || line.find_first_not_of(" \t\n\r") == std::string_view::npos) {
    require(number.number == 0 && !number.behind && number.failure == vortim::NumberFailure::None);
  }

  vortim::NumberScan scan = vortim::scanNumber(line);
  require(scan.end <= size);
  require(std::isfinite(scan.value));
  require(scan.failure == vortim::NumberFailure::None || scan.value == 0);
  // The scan ends where the number does: the same bytes alone give the same.
  vortim::NumberScan again = vortim::scanNumber(line.substr(0, scan.end));
  require(again.end == scan.end && again.failure == scan.failure);
  // Compares the bits, as == would take 0.0 and -0.0 for equal.
  require(std::memcmp(&again.value, &scan.value, sizeof scan.value) == 0);

  // The answer parser is the scanner plus the rounding to single.
  float single = 0;
  vortim::NumberFailure singleFailure = scan.failure;
  if (singleFailure == vortim::NumberFailure::None) {
    singleFailure = vortim::roundToSingle(scan.value, single);
  }
  require(singleFailure == number.failure);
  // After a failure both must be plain 0, bit for bit, so a failed rounding may not leave a
  // partial result in `single`.
  require(std::memcmp(&single, &number.number, sizeof single) == 0);

  // A marker: a rounding that fails must leave 123 here untouched.
  std::int16_t hours = 123;
  vortim::NumberFailure rounded = vortim::roundToInteger16(scan.value, hours);
  if (rounded == vortim::NumberFailure::None) {
    require(std::fabs(scan.value - hours) <= 0.5);
  } else {
    require(rounded == vortim::NumberFailure::Overflow && hours == 123);
    // The limits differ because of the ties: -32768.5 must still round to -32768, while 32767.5
    // may overflow, its other neighbour being 32768.
    require(scan.value < -32768.5 || scan.value >= 32767.5);
  }
  return 0;
}
