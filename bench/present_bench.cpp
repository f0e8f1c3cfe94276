// What showing the create check's "checking records" lines costs on a real
// terminal: the same scan of a database file on disk, once presented to the
// controlling terminal (a pseudo-terminal that bench/run.py reads and
// discards) and once with every present dropped. Real clock, so the
// console's 30 ms rule decides how often the screen goes out.
//
// Run it only under a pseudo-terminal of 80x25 or more.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "console/console.h"
#include "fakes/fake_host.h"
#include "host/clock/posix_clock.h"
#include "host/files/files.h"
#include "host/terminal/posix_terminal.h"
#include "records.h"
#include "runtime/stops.h"
#include "store/channels.h"
#include "store/data_files.h"

namespace vortim {
namespace {

// Counts the frames and hands them on, or drops them.
class CountingTerminal final : public Terminal {
 public:
  explicit CountingTerminal(Terminal* shown) : shown_(shown) {}
  void present(const Screen& screen) override {
    ++frames;
    if (shown_) shown_->present(screen);
  }
  Key readKey() override { return 0; }
  bool waitForKeyDown(Milliseconds) override { return false; }
  void discardKeys() override {}
  void beep() override {}
  void suspend() override {}
  void resume() override {}
  void writeBelowChildOutput(std::string_view) override {}
  long frames = 0;

 private:
  Terminal* shown_;
};

struct Drive {
  std::string folder;
  Drive(long records) {
    char pattern[] = "/tmp/vortim-present-bench.XXXXXX";
    folder = ::mkdtemp(pattern);
    std::filesystem::create_directory(folder + "/wtools");
    std::ofstream(folder + "/wtools/db.fil", std::ios::binary) << bench::databaseFile(records);
  }
  ~Drive() { std::filesystem::remove_all(folder); }
};

PosixClock& clock() {
  static PosixClock clock;
  return clock;
}

Terminal& tty() {
  static std::unique_ptr<PosixTerminal> terminal = [] {
    Allowed<std::unique_ptr<PosixTerminal>> opened = PosixTerminal::open(clock());
    if (!opened) {
      std::fprintf(stderr, "bench_present: %s\n", opened.error().text().c_str());
      std::exit(1);
    }
    return std::move(*opened);
  }();
  return *terminal;
}

void checkingRecords(benchmark::State& state) {
  bool shown = state.range(1) != 0;
  Drive drive(state.range(0));
  PosixFileSystem files(drive.folder);
  CountingTerminal terminal(shown ? &tty() : nullptr);
  Console console(terminal, clock());
  FakeStreams streams;
  Stops stops(console, streams);
  Channels channels(files, stops, drive.folder);
  PersonRecord record{};
  long frames = 0;
  for (auto _ : state) {
    terminal.frames = 0;
    console.clearScreen();
    console.printItem("please enter last name you want to create? ", PrintSep::Join);
    console.printItem(bench::kAbsentLastName, PrintSep::Newline);
    stops.orStop(channels.openInput(kDatabaseFile, kDuplicateCheckChannel, kTestSite));
    do {
      stops.orStop(channels.readRecordItems(kDuplicateCheckChannel, record, kTestSite));
      if (recordsMatch(bench::kAbsentLastName, record)) state.SkipWithError("a match");
      console.printItem("checking records", PrintSep::Newline);
    } while (!stops.orStop(channels.atEndOfFile(kDuplicateCheckChannel, kTestSite)));
    stops.orStop(channels.closeChannel(kDuplicateCheckChannel, kTestSite));
    console.present();
    frames = terminal.frames;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(checkingRecords)
    ->ArgNames({"records", "shown"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vortim
