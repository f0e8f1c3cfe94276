#include "console/prompt.h"
#include "shell/shell.h"

namespace vortim {

namespace {
constexpr std::string_view kMenuPrompt = "Want to (c)reate or (e)dit (d)elete a record or (q)uit";
}

void drawHeader(Console& console, const ScreenHeader& header) {
  for (const std::string& line : header.lines) console.printItem(line, PrintSep::Newline);
}

void runProgram(Program& program) {
  program.console.clearScreen();
  mainMenu(program);
}

void mainMenu(Program& program) {
  Console& console = program.console;
  for (;;) {
    console.pauseSeconds(1);
    console.clearScreen();
    drawHeader(console, kTitleHeader);
    std::string menuChoice = promptText(console, program.stops, kMenuPrompt);
    // The record dialogues arrive later; until then their letters, like any
    // other answer, bring the menu back.
    if (menuChoice == "c" || menuChoice == "e" || menuChoice == "d") continue;
    if (menuChoice == "q") quitProgram(program);
  }
}

}  // namespace vortim
