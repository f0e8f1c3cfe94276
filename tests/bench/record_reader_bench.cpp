// The scan of the database file that every create, edit and delete makes:
// the record reader alone, and behind a channel on the fake file system.
#include <benchmark/benchmark.h>

#include <string>

#include "fakes/discarding_sink.h"
#include "fakes/fake_host.h"
#include "fakes/memory_blocks.h"
#include "fakes/record_fixtures.h"
#include "store/channels.h"
#include "store/record_line.h"

namespace vortim {
namespace {

std::string database(int records) {
  std::string content;
  for (int n = 0; n < records; ++n) content += line(n);
  return content;
}

void readerScan(benchmark::State& state) {
  std::string content = database(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MemoryBlocks blocks(content);
    RecordReader reader;
    PersonRecord record{};
    do {
      if (reader.readRecord(blocks, record) != ReadFailure::None) state.SkipWithError("failed");
      benchmark::DoNotOptimize(record);
    } while (!reader.atEnd(blocks));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}
BENCHMARK(readerScan)->Arg(10000);

// The lines of `database` with their CR LF turned into `end`, or, with
// `quoteHours`, as a tool that quotes every item writes them (the general
// reader's lines).
std::string otherTools(int records, bool lfEnds, bool quoteHours) {
  std::string content;
  for (int n = 0; n < records; ++n) {
    std::string l = line(n);
    if (quoteHours) {
      std::size_t comma = l.rfind(",\"");
      std::size_t before = l.rfind(',', comma - 1);
      l = l.substr(0, before + 1) + "\"" + l.substr(before + 1, comma - before - 1) + "\"" +
          l.substr(comma);
    }
    if (lfEnds) l.erase(l.size() - 2, 1);
    content += l;
  }
  return content;
}

// A pass that keeps no record: every line copied, its last name in capitals.
void passCopy(benchmark::State& state, const std::string& content) {
  for (auto _ : state) {
    MemoryBlocks blocks(content);
    RecordReader reader;
    DiscardingSink sink;
    PersonRecord record{};
    std::size_t copied = 0;
    while (!reader.atEnd(blocks)) {
      CopiedRecords c = reader.copyRecords(blocks, std::string_view("NOSUCHNAMEX"), sink, record);
      if (c.failure != ReadFailure::None) state.SkipWithError("failed");
      copied += c.count;
    }
    benchmark::DoNotOptimize(copied);
    benchmark::DoNotOptimize(sink.bytesPut);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}
void passCopyCrLf(benchmark::State& state) {
  passCopy(state, otherTools(static_cast<int>(state.range(0)), false, false));
}
void passCopyLf(benchmark::State& state) {
  passCopy(state, otherTools(static_cast<int>(state.range(0)), true, false));
}
void passCopyQuotedHours(benchmark::State& state) {
  passCopy(state, otherTools(static_cast<int>(state.range(0)), false, true));
}
BENCHMARK(passCopyCrLf)->Arg(100000);
BENCHMARK(passCopyLf)->Arg(100000);
BENCHMARK(passCopyQuotedHours)->Arg(100000);

void channelScan(benchmark::State& state) {
  FakeMachine machine;
  machine.files.setFile("/drive_c/wtools/db.fil", database(static_cast<int>(state.range(0))));
  std::size_t size = machine.files.contents("/drive_c/wtools/db.fil").size();
  for (auto _ : state) {
    machine.run([&] {
      StoppingChannels channels = machine.stoppingChannels();
      channels.openChannel("c:\\wtools\\db.fil", 3, ChannelMode::Input, kTestSite);
      do {
        channels.readRecordItems(InputChannel{3}, machine.record, kTestSite);
        benchmark::DoNotOptimize(machine.record);
      } while (!channels.atEndOfFile(InputChannel{3}, kTestSite));
      channels.closeChannel(3, kTestSite);
    });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(channelScan)->Arg(10000);

}  // namespace
}  // namespace vortim
