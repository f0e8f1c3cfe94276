/*
 * Takes one item off the front of a typed line and reports the first character left over behind
 * it. Quoted text ends at its closing quote, plain text at a comma, and a number where the scanner
 * stops. An empty `behind` means the line held nothing more.
 */
#include "console/input_parser.h"

namespace vortim {
namespace {

bool isTextBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Inside a number a carriage return is a blank as well.
bool isNumberBlank(char c) { return isTextBlank(c) || c == '\r'; }

template <typename Blank>
std::size_t skipBlanks(std::string_view line, std::size_t i, Blank isBlank) {
  while (i < line.size() && isBlank(line[i])) ++i;
  return i;
}

std::optional<char> charAt(std::string_view line, std::size_t i) {
  if (i < line.size()) return line[i];
  return std::nullopt;
}

InputItem parseText(std::string_view line) {
  InputItem item;
  std::size_t start = skipBlanks(line, 0, isTextBlank);
  if (start < line.size() && line[start] == '"') {
    std::size_t close = line.find('"', start + 1);
    if (close == std::string_view::npos) {
      // Without a closing quote the rest of the line is the text, trailing blanks included, and
      // `behind` stays empty.
      item.text = line.substr(start + 1);
      return item;
    }
    item.text = line.substr(start + 1, close - start - 1);
    item.behind = charAt(line, skipBlanks(line, close + 1, isTextBlank));
    return item;
  }
  std::size_t comma = line.find(',', start);
  std::string_view body =
      line.substr(start, comma == std::string_view::npos ? line.size() - start : comma - start);
  // Only spaces are trimmed here, so a tab before the comma stays in the text.
  std::size_t last = body.find_last_not_of(' ');
  item.text = last == std::string_view::npos ? std::string_view() : body.substr(0, last + 1);
  // With no comma this index is npos, beyond every line, so charAt gives nullopt.
  item.behind = charAt(line, comma);
  return item;
}

InputItem parseNumber(std::string_view line) {
  InputItem item;
  std::size_t start = skipBlanks(line, 0, isNumberBlank);
  NumberScan scan = scanNumber(line.substr(start));
  item.failure = scan.failure;
  if (item.failure == NumberFailure::None) item.failure = roundToSingle(scan.value, item.number);
  // `scan.end` counts from the substring, so `start` is added back.
  item.behind = charAt(line, skipBlanks(line, start + scan.end, isNumberBlank));
  return item;
}

}  // namespace

InputItem parseInputItem(std::string_view line, InputKind kind) {
  return kind == InputKind::Text ? parseText(line) : parseNumber(line);
}

}  // namespace vortim
