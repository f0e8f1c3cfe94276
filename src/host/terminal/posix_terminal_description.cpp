#include <cctype>
#include <optional>
#include <string_view>

#include "host/terminal/terminal_description.h"

// Last: term.h defines macros with the names of ordinary words.
#include <curses.h>
#include <term.h>

namespace vortim {
namespace {

struct NamedKey {
  const char* capability;
  Key key;
};

// terminfo's names for the keys the line editor knows. Shift with a key
// changes nothing here; Ctrl has keys of its own (the extended names with 5).
constexpr NamedKey kNamedKeys[] = {
    {"kcuu1", kKeyUp},         {"kcud1", kKeyDown},
    {"kcub1", kKeyLeft},       {"kcuf1", kKeyRight},
    {"khome", kKeyHome},       {"kend", kKeyEnd},
    {"kich1", kKeyInsert},     {"kdch1", kKeyDelete},
    {"kpp", kKeyPageUp},       {"knp", kKeyPageDown},
    {"kcbt", kKeyShiftTab},    {"kent", 13},
    {"kf1", kKeyF1},           {"kf2", kKeyF1 + 1},
    {"kf3", kKeyF1 + 2},       {"kf4", kKeyF1 + 3},
    {"kf5", kKeyF1 + 4},       {"kf6", kKeyF1 + 5},
    {"kf7", kKeyF1 + 6},       {"kf8", kKeyF1 + 7},
    {"kf9", kKeyF1 + 8},       {"kf10", kKeyF1 + 9},
    {"kf11", kKeyF1 + 10},     {"kf12", kKeyF1 + 11},
    {"kLFT", kKeyLeft},        {"kRIT", kKeyRight},
    {"kHOM", kKeyHome},        {"kEND", kKeyEnd},
    {"kLFT5", kKeyCtrlLeft},   {"kRIT5", kKeyCtrlRight},
    {"kHOM5", kKeyCtrlHome},   {"kEND5", kKeyCtrlEnd},
    {"kPRV5", kKeyCtrlPageUp}, {"kNXT5", kKeyCtrlPageDown},
    {"kDC5", kKeyDelete},      {"kUP5", kKeyUp},
    {"kDN5", kKeyDown},
};

// Longer strings than these are no cursor shape or mode of any terminal.
constexpr std::size_t kMaxShapeString = 16;

std::optional<std::string> stringCapability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return std::nullopt;
  return std::string(value);
}

// True when every parameter that `capability` uses is the first, taken as a
// number: what a call with one number gives it. Anything else (a string
// parameter, a second one, a code the expander may read differently) would
// make the expander read arguments that are not there.
bool takesOneNumber(std::string_view capability) {
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability[i] != '%') continue;
    if (++i == capability.size()) return false;
    char code = capability[i];
    if (code == 'p') {
      if (++i == capability.size() || capability[i] != '1') return false;
      continue;
    }
    if (code == 'P' || code == 'g') {
      if (++i == capability.size() || !std::isalpha(static_cast<unsigned char>(capability[i])))
        return false;
      continue;
    }
    if (code == '\'') {
      if (i + 2 >= capability.size() || capability[i + 2] != '\'') return false;
      i += 2;
      continue;
    }
    if (code == '{') {
      std::size_t end = capability.find('}', i);
      if (end == std::string_view::npos) return false;
      for (std::size_t d = i + 1; d < end; ++d) {
        if (!std::isdigit(static_cast<unsigned char>(capability[d])) &&
            !(d == i + 1 && capability[d] == '-'))
          return false;
      }
      i = end;
      continue;
    }
    if (std::string_view("%c+-*/m&|^=><AO!~i?te;").find(code) != std::string_view::npos) continue;
    // A printf-like conversion: [:][flags][width][.precision] then one of doxX.
    if (code == ':') ++i;
    while (i < capability.size() &&
           std::string_view("-+# ").find(capability[i]) != std::string_view::npos)
      ++i;
    while (i < capability.size() &&
           (std::isdigit(static_cast<unsigned char>(capability[i])) || capability[i] == '.'))
      ++i;
    if (i == capability.size() ||
        std::string_view("doxX").find(capability[i]) == std::string_view::npos)
      return false;
  }
  return true;
}

std::optional<std::string> shapeString(const std::string& set, int shape) {
  if (!takesOneNumber(set)) return std::nullopt;
  char* value = tiparm(set.c_str(), shape);
  if (value == nullptr) return std::nullopt;
  std::string bytes(value);
  if (bytes.empty() || bytes.size() > kMaxShapeString) return std::nullopt;
  return bytes;
}

}  // namespace

TerminalDescription describeTerminal(const std::string& term) {
  TerminalDescription description;
  if (term.empty()) return description;
  int status = 0;
  // A hard-copy terminal is found (status 1) but refused by setupterm.
  if (setupterm(term.c_str(), -1, &status) != OK) {
    if (status == 1) {
      description.known = true;
      description.addressable = false;
    }
    return description;
  }
  description.known = true;
  description.addressable = stringCapability("cup").has_value() && tigetflag("hc") <= 0;
  if (std::optional<std::string> set = stringCapability("Ss")) {
    std::optional<std::string> underline = shapeString(*set, 4);
    std::optional<std::string> block = shapeString(*set, 2);
    std::optional<std::string> reset = stringCapability("Se");
    if (reset && reset->size() > kMaxShapeString) reset.reset();
    // Without Se, DECSCUSR's 0: what the terminal calls its default.
    if (!reset) reset = shapeString(*set, 0);
    if (underline && block && reset) description.shapes = {*underline, *block, *reset};
  }
  std::optional<std::string> keypadOn = stringCapability("smkx");
  std::optional<std::string> keypadOff = stringCapability("rmkx");
  if (keypadOn && keypadOff && keypadOn->size() <= kMaxShapeString &&
      keypadOff->size() <= kMaxShapeString) {
    description.keypad = {*keypadOn, *keypadOff};
  }
  for (const NamedKey& named : kNamedKeys) {
    if (std::optional<std::string> bytes = stringCapability(named.capability)) {
      description.keys.push_back({*bytes, named.key});
    }
  }
  del_curterm(cur_term);
  return description;
}

CursorShapes cursorShapesFor(const TerminalDescription& description, const std::string& term) {
  if (!description.known) return cursorShapesForTerm(term);
  if (!description.shapes.empty()) return description.shapes;
  // The console's description has no Ss; its cnorm and cvvis carry these.
  std::string_view name = term;
  if (name == "linux" || name.starts_with("linux-")) return CursorShapes::LinuxConsole;
  return CursorShapes::None;
}

}  // namespace vortim
