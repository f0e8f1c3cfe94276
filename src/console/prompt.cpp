/*
 * Asks until a typed line yields one acceptable item: each round writes the prompt, has a line
 * edited and parses it, then returns the item or shows why not.
 */
#include "console/prompt.h"

#include <optional>

#include "console/line_editor.h"

namespace vortim {

InputItem promptInput(Console& console, Stops& stops, std::string_view prompt, InputKind kind) {
  // The nullptr becomes an empty ItemCheck, which the loop tests before calling.
  return promptInput(console, stops, prompt, kind, nullptr);
}

InputItem promptInput(Console& console, Stops& stops, std::string_view prompt, InputKind kind,
                      const ItemCheck& check) {
  for (;;) {
    console.writeText(prompt);
    console.writeText("? ");
    std::optional<std::string> line = editInputLine(console);
    // stopOnBreak leaves by throwing, so `*line` below always has a value.
    if (!line) stops.stopOnBreak();
    console.lineEnd();
    InputItem item = parseInputItem(*line, kind);
    std::optional<std::string_view> refusal;
    if (item.failure != NumberFailure::None) {
      refusal = item.failure == NumberFailure::Overflow ? "Overflow" : "Type mismatch";
    } else if (!item.behind && check) {
      // Runs only for a converted item with nothing behind it; `5,6` skips it and gets just the
      // redo line.
      refusal = check(item);
    }
    if (!refusal && !item.behind) return item;
    console.lineEnd();
    if (refusal) {
      console.writeText(*refusal);
      console.lineEnd();
    }
    console.writeText("Redo from start");
    console.lineEnd();
  }
}

std::string promptText(Console& console, Stops& stops, std::string_view prompt) {
  return promptInput(console, stops, prompt, InputKind::Text).text;
}

}  // namespace vortim
