// The dialogues and the quit path's commands in-process, on the fake host:
// files in memory, pauses over at once on the virtual clock. What is timed
// is the program's own work, without the disk and the terminal.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "fakes/fake_host.h"
#include "host/screen/terminal_output.h"
#include "interpreter/commands.h"
#include "interpreter/line_sort.h"
#include "ops/ops.h"
#include "records.h"
#include "shell/shell.h"
#include "store/scratch.h"

namespace vortim {
namespace {

const std::string kDbHost = "/drive_c/wtools/db.fil";
const std::string kScratchHost = "/drive_c/wtools/ndb.fil";

const std::string& database(long records) {
  static std::map<long, std::string> files;
  auto [at, added] = files.try_emplace(records);
  if (added) at->second = bench::databaseFile(records);
  return at->second;
}

std::size_t lineCount(const std::string& bytes) {
  std::size_t lines = 0;
  for (char c : bytes) lines += c == '\n';
  return lines;
}

// A machine with the database of `records` records, built outside the timing.
std::unique_ptr<FakeMachine> machineWith(benchmark::State& state, long records) {
  state.PauseTiming();
  auto machine = std::make_unique<FakeMachine>();
  machine->files.setFile(kDbHost, database(records));
  state.ResumeTiming();
  return machine;
}

void dropOutsideTiming(benchmark::State& state, std::unique_ptr<FakeMachine>& machine) {
  state.PauseTiming();
  machine.reset();
  state.ResumeTiming();
}

void records(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["records"] = static_cast<double>(state.range(0));
}

// The duplicate check of create over the whole file: a name no record has.
void createCheck(benchmark::State& state) {
  for (auto _ : state) {
    auto machine = machineWith(state, state.range(0));
    machine->terminal.typeLine(bench::kAbsentLastName);
    machine->run([&] { createRecord(machine->program()); });
    if (machine->console.rowText(18) != "Put the Middle Initial of person on end of last name") {
      state.SkipWithError("the check did not pass");
      break;
    }
    dropOutsideTiming(state, machine);
  }
  records(state);
}

// Edit of the one record with the unique name (its city changed), the copy
// back included.
void editPass(benchmark::State& state) {
  for (auto _ : state) {
    auto machine = machineWith(state, state.range(0));
    FakeTerminal& keys = machine->terminal;
    keys.typeLine(bench::kUniqueLastName);
    keys.typeLine("y");
    for (const char* answer : {"", "", "Boston", "", "", "", "", ""}) keys.typeLine(answer);
    bool returned = false;
    machine->run([&] {
      editRecord(machine->program());
      returned = true;
    });
    if (!returned || lineCount(machine->files.contents(kDbHost)) != std::size_t(state.range(0))) {
      state.SkipWithError("the edit did not go through");
      break;
    }
    dropOutsideTiming(state, machine);
  }
  records(state);
}

// Delete of the one record with the unique name, the copy back included.
void deletePass(benchmark::State& state) {
  for (auto _ : state) {
    auto machine = machineWith(state, state.range(0));
    machine->terminal.typeLine(bench::kUniqueLastName);
    machine->terminal.typeLine("y");
    bool returned = false;
    machine->run([&] {
      deleteRecord(machine->program());
      returned = true;
    });
    if (!returned ||
        lineCount(machine->files.contents(kDbHost)) != std::size_t(state.range(0) - 1)) {
      state.SkipWithError("the delete did not go through");
      break;
    }
    dropOutsideTiming(state, machine);
  }
  records(state);
}

// The copy back alone: every record of the scratch file parsed and written.
void copyBack(benchmark::State& state) {
  for (auto _ : state) {
    auto machine = machineWith(state, 1);
    state.PauseTiming();
    machine->files.setFile(kScratchHost, database(state.range(0)));
    state.ResumeTiming();
    machine->run(
        [&] { machine->stops().orStop(copyScratchBack(machine->channels(), machine->record)); });
    if (machine->files.contents(kDbHost).size() != database(state.range(0)).size()) {
      state.SkipWithError("the copy back lost bytes");
      break;
    }
    dropOutsideTiming(state, machine);
  }
  records(state);
}

void runCommandLine(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    auto machine = machineWith(state, state.range(0));
    std::ostringstream console;
    int status = interpreter::runLine(line, {"/drive_c", console, machine->files});
    if (status != 0) {
      state.SkipWithError(console.str().c_str());
      break;
    }
    dropOutsideTiming(state, machine);
  }
  records(state);
}

// The sort's ordering alone, the lines handed to a sink.
void sortOrder(benchmark::State& state) {
  const std::string& text = database(state.range(0));
  for (auto _ : state) {
    std::size_t bytes = 0;
    interpreter::sortLines(text, interpreter::kMaxSortLines,
                           [&](std::string_view line) { bytes += line.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  records(state);
}

void quitSort(benchmark::State& state) {
  runCommandLine(state, "sort.exe c:\\wtools\\db.fil /o c:\\wtools\\db.fil");
}

void quitCopy(benchmark::State& state) {
  runCommandLine(state, "copy.exe c:\\wtools\\db.fil c:\\wtools\\dbbkup.fil ");
}

// The bytes that the real terminal would be sent: the title screen drawn
// on the blank screen of the first pause, then one menu cycle ("x", Enter,
// the same menu again).
void menuScreenBytes(benchmark::State& state) {
  std::size_t titleBytes = 0;
  std::size_t cycleBytes = 0;
  for (auto _ : state) {
    FakeMachine machine;
    machine.terminal.typeAt(2000, "x");
    machine.terminal.pressAt(2100, 13);
    machine.run([&] { mainMenu(machine.program()); });
    const std::vector<Screen>& frames = machine.terminal.frames();
    std::size_t title = 0;
    while (title < frames.size() && frames[title].mark == CursorMark::Hidden) ++title;
    if (title == 0 || title == frames.size()) {
      state.SkipWithError("no menu prompt was shown");
      break;
    }
    auto bytes = [&](std::size_t from, std::size_t to) {
      return renderScreen(&frames[from], frames[to], GlyphMode::Utf8, CursorShapes::Decscusr)
          .size();
    };
    titleBytes = bytes(title - 1, title);
    cycleBytes = 0;
    for (std::size_t i = title + 1; i < frames.size(); ++i) cycleBytes += bytes(i - 1, i);
    if (frames.back() != frames[title]) {
      state.SkipWithError("the menu came back changed");
      break;
    }
  }
  state.counters["title_bytes"] = static_cast<double>(titleBytes);
  state.counters["cycle_bytes"] = static_cast<double>(cycleBytes);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (long n : {1000L, 10000L, 100000L, 1000000L}) b->Arg(n);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(createCheck)->Apply(sizes);
BENCHMARK(editPass)->Apply(sizes);
BENCHMARK(deletePass)->Apply(sizes);
BENCHMARK(copyBack)->Apply(sizes);
BENCHMARK(sortOrder)->Apply(sizes);
BENCHMARK(quitSort)->Apply(sizes);
BENCHMARK(quitCopy)->Apply(sizes);
BENCHMARK(menuScreenBytes)->Iterations(1);

}  // namespace
}  // namespace vortim
