#include "console/prompt.h"

#include <optional>

#include "console/line_editor.h"

namespace vortim {

InputItem promptInput(Console& console, Stops& stops, std::string_view prompt, InputKind kind) {
  for (;;) {
    console.writeText(prompt);
    console.writeText("? ");
    std::optional<std::string> line = editInputLine(console);
    if (!line) stops.stopOnBreak();
    console.lineEnd();
    InputItem item = parseInputItem(*line, kind);
    if (item.failure == NumberFailure::None && !item.behind) return item;
    console.lineEnd();
    if (item.failure != NumberFailure::None) {
      console.writeText(item.failure == NumberFailure::Overflow ? "Overflow" : "Type mismatch");
      console.lineEnd();
    }
    console.writeText("Redo from start");
    console.lineEnd();
  }
}

std::string promptText(Console& console, Stops& stops, std::string_view prompt) {
  return promptInput(console, stops, prompt, InputKind::Text).text;
}

float promptNumber(Console& console, Stops& stops, std::string_view prompt) {
  return promptInput(console, stops, prompt, InputKind::Number).number;
}

}  // namespace vortim
