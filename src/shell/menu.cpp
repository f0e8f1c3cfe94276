#include "console/prompt.h"
#include "ops/headers.h"
#include "ops/ops.h"
#include "runtime/places.h"
#include "shell/shell.h"
#include "store/scratch.h"

namespace vortim {

namespace {
constexpr std::string_view kMenuPrompt = "Want to (c)reate or (e)dit (d)elete a record or (q)uit";
}

void runProgram(Program& program) {
  program.console.clearScreen();
  // A run stopped in the middle of an edit or delete may have left records
  // in the scratch file; every pass starts from an empty one.
  {
    Stops::Flow startUp(program.stops, flow::kStartUp);
    program.stops.orStop(clearScratch(program.channels));
  }
  mainMenu(program);
}

void mainMenu(Program& program) {
  Console& console = program.console;
  for (;;) {
    console.pauseSeconds(1);
    console.clearScreen();
    drawHeader(console, kTitleHeader);
    std::string menuChoice = promptText(console, program.stops, kMenuPrompt);
    if (menuChoice == "c") {
      Stops::Flow create(program.stops, flow::kCreate);
      createRecord(program);
    } else if (menuChoice == "e") {
      Stops::Flow edit(program.stops, flow::kEdit);
      editRecord(program);
    } else if (menuChoice == "d") {
      Stops::Flow remove(program.stops, flow::kDelete);
      deleteRecord(program);
    } else if (menuChoice == "q") {
      Stops::Flow quit(program.stops, flow::kQuit);
      quitProgram(program);
    }
  }
}

}  // namespace vortim
