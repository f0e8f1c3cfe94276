#include "ops/damage_report.h"

#include <string>

#include "console/prompt.h"

namespace vortim {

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
  console.printItem(
      "and the bytes themselves with:  od -A d -c " + program.driveFolder + "/wtools/db.fil",
      PrintSep::Newline);
  console.printItem("", PrintSep::Newline);
  promptText(console, program.stops, "Press Enter to go on");
}

}  // namespace vortim
