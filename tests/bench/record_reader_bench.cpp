// The scan of the database file that every create, edit and delete makes:
// the record reader alone, and behind a channel on the fake file system.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fakes/fake_host.h"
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

class MemoryBlocks final : public BlockSource {
 public:
  explicit MemoryBlocks(const std::string& bytes) : bytes_(bytes) {}
  std::size_t readBlock(std::span<std::uint8_t> space) override {
    std::size_t count = std::min(space.size(), bytes_.size() - offset_);
    std::memcpy(space.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  const std::string& bytes_;
  std::size_t offset_ = 0;
};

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
