#include "console/line_editor.h"

#include <string_view>

#include "host/keys/key.h"

namespace vortim {

namespace {

// The key that Ctrl with `c` types: Ctrl+A is 1, Ctrl+] is 29, Ctrl+_ 31.
constexpr Key ctrl(char c) { return c - '@'; }

constexpr Key kBreak = ctrl('C');
constexpr Key kBackspace = ctrl('H');
constexpr Key kTab = ctrl('I');
constexpr Key kEnter = ctrl('M');
constexpr Key kEsc = ctrl('[');

bool isWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Control codes that the keyboard types into the line like characters.
bool typesCharacter(Key key) {
  if (key >= 32 && key <= 255) return true;
  switch (key) {
    case ctrl('A'):
    case ctrl('D'):
    case ctrl('O'):
    case ctrl('P'):
    case ctrl('Q'):
    case ctrl('S'):
    case ctrl('V'):
    case ctrl('W'):
    case ctrl('X'):
    case ctrl('Y'):
    case ctrl('Z'):
      return true;
    default:
      return false;
  }
}

bool beepsOnly(Key key) {
  switch (key) {
    case kKeyUp:
    case kKeyDown:
    case kKeyPageUp:
    case kKeyPageDown:
    case kKeyCtrlHome:
    case kKeyCtrlPageUp:
    case kKeyCtrlPageDown:
    case kKeyShiftTab:
    case kKeyAltCharacter:
    case kKeyModifiedFunction:
    case kKeyRefused:
    case ctrl('G'):
    case ctrl('L'):
    case ctrl('^'):  // Ctrl+6
    case ctrl('_'):  // Ctrl+minus
      return true;
    default:
      return false;
  }
}

struct Position {
  int row;
  int column;
};

class LineEditor {
 public:
  explicit LineEditor(Console& console)
      : console_(console),
        startRow_(console.row()),
        startColumn_(console.column()),
        scrolls_(console.scrolls()) {}

  std::optional<std::string> run() {
    for (;;) {
      placeCursor(cursor_);
      console_.setMark(insert_ ? CursorMark::Block : CursorMark::Underline);
      console_.present();
      Key key = console_.terminal().readKey();
      if (key == kEnter) {
        console_.setMark(CursorMark::Hidden);
        return line_;
      }
      if (key == kBreak) {
        cursor_ = line_.size();
        placeCursor(cursor_);
        console_.setMark(CursorMark::Hidden);
        return std::nullopt;
      }
      handle(key);
    }
  }

 private:
  void handle(Key key) {
    switch (key) {
      case kBackspace:
        if (line_.empty()) break;
        if (cursor_ > 0) --cursor_;
        erase(cursor_, 1);
        break;
      case kKeyDelete:
        if (cursor_ < line_.size()) erase(cursor_, 1);
        break;
      case kKeyLeft:
      case ctrl(']'):
        if (cursor_ > 0) --cursor_;
        insert_ = false;
        break;
      case kKeyRight:
      case ctrl('\\'):
        if (cursor_ < line_.size()) {
          ++cursor_;
        } else if (!type(' ')) {
          console_.terminal().beep();
        }
        insert_ = false;
        break;
      case kKeyHome:
      case ctrl('K'):
        cursor_ = 0;
        insert_ = false;
        break;
      case kKeyEnd:
      case ctrl('N'):
        cursor_ = line_.size();
        insert_ = false;
        break;
      case kKeyCtrlLeft:
      case ctrl('B'):
        while (cursor_ > 0 && !isWordCharacter(line_[cursor_ - 1])) --cursor_;
        while (cursor_ > 0 && isWordCharacter(line_[cursor_ - 1])) --cursor_;
        insert_ = false;
        break;
      case kKeyCtrlRight:
      case ctrl('F'):
        while (cursor_ < line_.size() && isWordCharacter(line_[cursor_])) ++cursor_;
        while (cursor_ < line_.size() && !isWordCharacter(line_[cursor_])) ++cursor_;
        insert_ = false;
        break;
      case kKeyCtrlEnd:
      case ctrl('E'):
        erase(cursor_, line_.size() - cursor_);
        insert_ = false;
        break;
      case kEsc:
      case ctrl('U'):
        cursor_ = 0;
        erase(0, line_.size());
        insert_ = false;
        break;
      case kKeyInsert:
      case ctrl('R'):
        insert_ = !insert_;
        break;
      case kTab: {  // blanks up to the next multiple of 8
        // As many space-bar presses: each one refused beeps.
        for (std::size_t n = 8 - cursor_ % 8; n > 0; --n) {
          if (!type(' ')) console_.terminal().beep();
        }
        break;
      }
      case ctrl('J'):
        insert_ = false;
        break;
      default:
        if (typesCharacter(key)) {
          if (!type(static_cast<char>(key))) console_.terminal().beep();
        } else if (beepsOnly(key)) {
          console_.terminal().beep();
        }
        // F1 to F12, Ctrl+T and the rest change nothing.
        break;
    }
  }

  // Types one character at the cursor; false when the line is full.
  bool type(char c) {
    if (insert_ || cursor_ == line_.size()) {
      if (line_.size() >= kMaxInputLine) return false;
      line_.insert(cursor_, 1, c);
    } else {
      line_[cursor_] = c;
    }
    redrawFrom(cursor_);
    ++cursor_;
    return true;
  }

  void erase(std::size_t from, std::size_t count) {
    if (count == 0) return;
    line_.erase(from, count);
    redrawFrom(from);
  }

  // Shows the line again from `from` to its end and blanks what was removed.
  void redrawFrom(std::size_t from) {
    followScrolls();
    Position p = writeStateBefore(from);
    console_.setCursor(p.row, p.column);
    console_.writeText(std::string_view(line_).substr(from));
    if (shown_ > line_.size()) console_.writeText(std::string(shown_ - line_.size(), ' '));
    shown_ = line_.size();
    followScrolls();
  }

  void followScrolls() {
    startRow_ -= static_cast<int>(console_.scrolls() - scrolls_);
    scrolls_ = console_.scrolls();
  }

  // Cells count on from the line's start; the start may be a pending wrap.
  int cellOffset(std::size_t index) const {
    return (startRow_ - 1) * kScreenColumns + (startColumn_ - 1) + static_cast<int>(index);
  }

  // The cursor state right after writing the characters before `index`.
  Position writeStateBefore(std::size_t index) const {
    if (index == 0) return {startRow_, startColumn_};
    int cell = cellOffset(index - 1);
    return {cell / kScreenColumns + 1, cell % kScreenColumns + 2};
  }

  // Where the screen cursor stands for a line cursor at `index`: on the
  // character there, or right behind the last one.
  void placeCursor(std::size_t index) {
    followScrolls();
    Position p;
    if (index == line_.size()) {
      p = writeStateBefore(index);
    } else {
      int cell = cellOffset(index);
      p = {cell / kScreenColumns + 1, cell % kScreenColumns + 1};
    }
    console_.setCursor(p.row, p.column);
  }

  Console& console_;
  std::string line_;
  std::size_t cursor_ = 0;
  std::size_t shown_ = 0;
  bool insert_ = false;
  int startRow_;
  int startColumn_;
  std::uint64_t scrolls_;
};

}  // namespace

std::optional<std::string> editInputLine(Console& console) { return LineEditor(console).run(); }

}  // namespace vortim
