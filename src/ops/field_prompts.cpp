/*
 * Both prompts pass promptInput a check that returns nothing to accept an answer or the message
 * that refuses it.
 */
#include "ops/field_prompts.h"

#include <cstdint>
#include <optional>

#include "console/prompt.h"
#include "runtime/number_syntax.h"
#include "store/record.h"

namespace vortim {

std::string promptField(Program& program, std::string_view prompt) {
  auto check = [](const InputItem& item) -> std::optional<std::string_view> {
    if (fitsRecordLine(item.text)) return std::nullopt;
    return kDoubleQuoteRefused;
  };
  return promptInput(program.console, program.stops, prompt, InputKind::Text, check).text;
}

HoursAnswer promptHours(Program& program, std::string_view prompt) {
  // The answer taken is the last one checked.
  std::int16_t hours = 0;
  auto check = [&](const InputItem& item) -> std::optional<std::string_view> {
    // Success also writes the rounded value to hours, and a refused answer leaves it alone: 2.5
    // gives 2, 32767.4 gives 32767, and 32767.5 is refused.
    if (roundToInteger16(item.number, hours) == NumberFailure::None) return std::nullopt;
    return "Overflow";
  };
  float typed =
      promptInput(program.console, program.stops, prompt, InputKind::Number, check).number;
  return {typed, hours};
}

}  // namespace vortim
