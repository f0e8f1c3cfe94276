/*
 * Shows the operator why a damaged database file is being left alone. The FileDamage overload
 * picks the report by kind and hands hidden bytes to the other overload; both fill a cleared
 * screen and then wait for Enter.
 */
#include "ops/damage_report.h"

#include <string>

#include "console/prompt.h"
#include "host/paths/drive_c.h"
#include "store/data_files.h"

namespace vortim {

namespace {

// `path` as one word for a POSIX shell, to be copied from the screen.
std::string shellQuoted(const std::string& path) {
  // Inside single quotes a shell takes all but the quote itself literally, so each quote closes
  // the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::array<std::string, 2> damageWords(const HiddenBytes& hidden) {
  return {"The database file db.fil is damaged: behind its end mark, the Ctrl+Z at",
          "byte " + std::to_string(hidden.markOffset) + ", stand " +
              std::to_string(hidden.behindMark) + " more bytes that no step would read or keep."};
}

void showDamageReport(Program& program, const FileDamage& damage) {
  if (damage.kind == FileDamage::Kind::HiddenBytes) {
    showDamageReport(program, damage.hidden);
    return;
  }
  Console& console = program.console;
  console.clearScreen();
  // These words already say that nothing was changed, so kNothingChanged is not printed here.
  for (std::string_view line : kUtf8ExportWords) console.printItem(line, PrintSep::Newline);
  console.printItem("", PrintSep::Newline);
  promptText(console, program.stops, "Press Enter to go on");
}

void showDamageReport(Program& program, const HiddenBytes& hidden) {
  Console& console = program.console;
  console.clearScreen();
  for (const std::string& line : damageWords(hidden)) console.printItem(line, PrintSep::Newline);
  console.printItem(kNothingChanged, PrintSep::Newline);
  console.printItem("", PrintSep::Newline);
  console.printItem("Once the program has ended, see what is wrong with:  vortim --check",
                    PrintSep::Newline);
  console.printItem("and the bytes themselves with:", PrintSep::Newline);
  // The shell needs the host path, not the drive C one. With -A d, od gives offsets in decimal,
  // like the byte number damageWords prints.
  console.printItem(
      "od -A d -c " + shellQuoted(mapDrivePath(kDatabaseFile, program.driveFolder).hostPath),
      PrintSep::Newline);
  console.printItem("", PrintSep::Newline);
  promptText(console, program.stops, "Press Enter to go on");
}

}  // namespace vortim
