#include "ops/damage_report.h"

#include <string>

#include "console/prompt.h"
#include "host/paths/drive_c.h"
#include "store/data_files.h"

namespace vortim {

namespace {

// `path` as one word for a POSIX shell, to be copied from the screen.
std::string shellQuoted(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void showDamageReport(Program& program, const FileDamage& damage) {
  if (damage.kind == FileDamage::Kind::HiddenBytes) {
    showDamageReport(program, damage.hidden);
    return;
  }
  Console& console = program.console;
  console.clearScreen();
  for (std::string_view line : {
           "The database file db.fil is damaged: it begins with a UTF-8 byte-order mark,",
           "so it looks like a UTF-8 export of another tool, not a file in the character",
           "set of this program. Nothing was changed, and nothing will be until it is",
           "converted. Once the program has ended, move the file aside and bring its",
           "records in with:  vortim --import FILE  (CSV in UTF-8, with the header row",
           "that vortim --export csv writes); see what is wrong with:  vortim --check",
       }) {
    console.printItem(line, PrintSep::Newline);
  }
  console.printItem("", PrintSep::Newline);
  promptText(console, program.stops, "Press Enter to go on");
}

void showDamageReport(Program& program, const HiddenBytes& hidden) {
  Console& console = program.console;
  console.clearScreen();
  console.printItem("The database file db.fil is damaged: behind its end mark, the Ctrl+Z at",
                    PrintSep::Newline);
  console.printItem("byte " + std::to_string(hidden.markOffset) + ", stand " +
                        std::to_string(hidden.behindMark) +
                        " more bytes that no step would read or keep.",
                    PrintSep::Newline);
  console.printItem("Nothing was changed, and nothing will be until the file is mended.",
                    PrintSep::Newline);
  console.printItem("", PrintSep::Newline);
  console.printItem("Once the program has ended, see what is wrong with:  vortim --check",
                    PrintSep::Newline);
  console.printItem("and the bytes themselves with:", PrintSep::Newline);
  console.printItem(
      "od -A d -c " + shellQuoted(mapDrivePath(kDatabaseFile, program.driveFolder).hostPath),
      PrintSep::Newline);
  console.printItem("", PrintSep::Newline);
  promptText(console, program.stops, "Press Enter to go on");
}

}  // namespace vortim
