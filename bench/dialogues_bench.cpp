// The dialogues and the quit path's commands in-process, on the fake host:
// files in memory, pauses over at once on the virtual clock. What is timed
// is the program's own work, without the disk and the terminal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/discarding_sink.h"
#include "fakes/fake_host.h"
#include "fakes/memory_blocks.h"
#include "host/screen/terminal_output.h"
#include "interpreter/commands.h"
#include "interpreter/line_sort.h"
#include "ops/ops.h"
#include "records.h"
#include "shell/shell.h"
#include "store/record_line.h"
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

// A machine whose database file holds `file`, built outside the timing.
std::unique_ptr<FakeMachine> machineWith(benchmark::State& state, const std::string& file) {
  state.PauseTiming();
  auto machine = std::make_unique<FakeMachine>();
  machine->files.setFile(kDbHost, file);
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
  const std::string& file = database(state.range(0));
  for (auto _ : state) {
    auto machine = machineWith(state, file);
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

// Edit of the one record with the unique name (its city changed) in
// `file`, the copy back included.
void timeEdits(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    auto machine = machineWith(state, file);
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

void editPass(benchmark::State& state) { timeEdits(state, database(state.range(0))); }

// Delete of the one record with the unique name, the copy back included.
void deletePass(benchmark::State& state) {
  const std::string& file = database(state.range(0));
  for (auto _ : state) {
    auto machine = machineWith(state, file);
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
  const std::string& file = database(1);
  for (auto _ : state) {
    auto machine = machineWith(state, file);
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
  const std::string& file = database(state.range(0));
  for (auto _ : state) {
    auto machine = machineWith(state, file);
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

// The forms a line of the database can take: the writer's own, which the
// record reader takes without the item reader, and those of other tools,
// which go to the item reader. The same records in each.
enum class LineForm { Writer, QuotedHours, Blanks, Unquoted, LongText, DecimalHours };
constexpr std::array<std::pair<LineForm, const char*>, 6> kLineForms{{
    {LineForm::Writer, "writer"},
    {LineForm::QuotedHours, "quoted_hours"},    // every item in quotes, as CSV tools write
    {LineForm::Blanks, "blanks"},               // a blank on either side of every item
    {LineForm::Unquoted, "unquoted"},           // texts without quotes where they need none
    {LineForm::LongText, "long_text"},          // a city longer than its field, kept whole
    {LineForm::DecimalHours, "decimal_hours"},  // 40.0: the number syntax reads it
}};

// A writer's line in `form`.
std::string lineInForm(std::string_view line, LineForm form) {
  // The writer's line: seven quoted texts, the hours, the quoted phone, CR LF.
  std::array<std::string_view, 8> texts;
  std::size_t at = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    std::size_t close = line.find('"', at + 1);
    texts[i] = line.substr(at + 1, close - at - 1);
    at = close + 2;
  }
  std::size_t comma = line.find(',', at);
  std::string hours(line.substr(at, comma - at));
  texts[7] = line.substr(comma + 2, line.size() - 2 - 1 - (comma + 2));
  std::string city(texts[3]);
  if (form == LineForm::LongText) city += " Heights";
  texts[3] = city;
  if (form == LineForm::QuotedHours) hours = '"' + hours + '"';
  if (form == LineForm::DecimalHours) hours += ".0";
  auto text = [&](std::string_view t) {
    bool plain = form == LineForm::Unquoted && !t.empty() &&
                 t.find_first_of(",\r\n") == std::string_view::npos && t.front() != ' ' &&
                 t.front() != '\t' && t.back() != ' ';
    return plain ? std::string(t) : '"' + std::string(t) + '"';
  };
  const std::string gap = form == LineForm::Blanks ? " " : "";
  std::string out;
  for (std::size_t i = 0; i < 7; ++i) out += gap + text(texts[i]) + gap + ",";
  out += gap + hours + gap + "," + gap + text(texts[7]) + gap + "\r\n";
  return out;
}

const std::string& databaseInForm(long records, LineForm form) {
  static std::map<std::pair<long, LineForm>, std::string> files;
  auto [at, added] = files.try_emplace({records, form});
  if (!added) return at->second;
  const std::string& writer = database(records);
  for (std::size_t start = 0; start < writer.size();) {
    std::size_t end = writer.find('\n', start) + 1;
    at->second += lineInForm(std::string_view(writer).substr(start, end - start), form);
    start = end;
  }
  return at->second;
}

// An edit of one record, pass and copy back, over the database in one
// form: the pass takes every line of the other forms through the item
// reader and the channels, a run of lines a call.
void editInForm(benchmark::State& state, LineForm form) {
  timeEdits(state, databaseInForm(state.range(0), form));
}

void registerEditInForm() {
  for (auto [form, name] : kLineForms) {
    std::string title = std::string("editInForm/") + name;
    benchmark::RegisterBenchmark(title.c_str(), editInForm, form)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->ComputeStatistics("min", [](const std::vector<double>& figures) {
          return *std::min_element(figures.begin(), figures.end());
        });
  }
}
const bool kEditInFormRegistered = (registerEditInForm(), true);

// The record reader alone over a file in memory, in one form: the time per
// line, to set the item reader's lines beside the writer's. `copy` does
// what an edit's pass does (every line copied, its last name in capitals),
// otherwise each record is read as create's check reads it.
void lineReading(benchmark::State& state, LineForm form, bool copy) {
  const std::string& file = databaseInForm(state.range(0), form);
  for (auto _ : state) {
    MemoryBlocks blocks{std::string_view(file)};
    RecordReader reader;
    PersonRecord record{};
    DiscardingSink sink;
    RecordTexts texts;
    std::size_t lines = 0;
    while (!reader.atEnd(blocks)) {
      if (copy) {
        CopiedRecords copied = reader.copyRecords(blocks, bench::kAbsentLastName, sink, record);
        if (copied.failure != ReadFailure::None) state.SkipWithError("a line did not read");
        lines += copied.count;
      } else {
        if (reader.readTexts(blocks, record, texts) != ReadFailure::None) {
          state.SkipWithError("a line did not read");
        }
        benchmark::DoNotOptimize(texts);
        ++lines;
      }
    }
    if (lines != static_cast<std::size_t>(state.range(0))) state.SkipWithError("lines lost");
    benchmark::DoNotOptimize(sink.bytesPut);
  }
  state.counters["per_line"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerLineReading() {
  for (bool copy : {true, false}) {
    for (auto [form, name] : kLineForms) {
      std::string title = std::string(copy ? "lineCopy/" : "lineRead/") + name;
      benchmark::RegisterBenchmark(title.c_str(), lineReading, form, copy)
          ->Arg(10000)
          ->Arg(1000000)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          // The least of the repetitions: the machine's neighbours only
          // ever add to a figure.
          ->ComputeStatistics("min", [](const std::vector<double>& figures) {
            return *std::min_element(figures.begin(), figures.end());
          });
    }
  }
}
const bool kLineReadingRegistered = (registerLineReading(), true);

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
