// Reads arbitrary bytes as the database file through the channels, as a
// pass does: records copied many at a time or read one by one, and a name
// that stays behind. Whatever the bytes and however the two ways take
// turns, the records, the copy and the stop must be those of the item
// reader alone with every record written anew. The copy back of that copy,
// which moves it into place where every line stands as the copy back would
// write it, must then give db.fil what a copy back line by line gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_host.h"
#include "fakes/memory_blocks.h"
#include "fakes/reference_item_reader.h"
#include "store/record.h"
#include "store/record_line.h"
#include "store/scratch.h"

namespace {

constexpr const char* kDb = "c:\\wtools\\db.fil";
constexpr const char* kCopy = "c:\\wtools\\ndb.fil";
constexpr const char* kDbHost = "/drive_c/wtools/db.fil";
constexpr const char* kCopyHost = "/drive_c/wtools/ndb.fil";

void require(bool holds) {
  if (!holds) std::abort();
}

struct Pass {
  std::vector<std::string> kept;  // the records with the name, as read
  std::string copy;               // every other record, last name in capitals
  bool stopped = false;
};

// The reader alone, every record written anew.
Pass byReader(std::string_view content, std::string_view keep) {
  vortim::MemoryBlocks blocks(content);
  vortim::ReferenceItemReader reader;
  vortim::PersonRecord record{};
  Pass pass;
  while (!reader.atEnd(blocks)) {
    if (reader.readRecord(blocks, record) != vortim::ReadFailure::None) {
      pass.stopped = true;
      break;
    }
    if (vortim::recordsMatch(keep, record)) {
      pass.kept.push_back(vortim::recordLine(record));
    } else {
      vortim::upperCaseLastName(record);
      pass.copy += vortim::recordLine(record);
    }
  }
  return pass;
}

struct CopiedBack {
  bool stopped = false;
  std::string database;
  unsigned mode = 0;
};

CopiedBack copyBack(vortim::FakeMachine& machine) {
  CopiedBack result;
  result.stopped = machine.run(
      [&] { machine.stops().orStop(vortim::copyScratchBack(machine.channels(), machine.record)); });
  result.database = machine.files.contents(kDbHost);
  result.mode = machine.files.mode(kDbHost);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the name kept, whether the bytes are repeated past
  // a block of the channel, and when to try a run of lines.
  const std::uint8_t choice = data[0];
  const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string keep = choice & 1 ? "SMITH" : "";

  // The file repeated, so that it spans blocks of the channel.
  std::string file;
  const std::size_t copies = choice & 6 ? 1 : 1 + 70000 / (content.size() + 1);
  for (std::size_t i = 0; i < copies; ++i) file += content;
  Pass expected = byReader(file, keep);

  vortim::FakeMachine machine;
  machine.streams.inputConsole = false;
  machine.streams.outputConsole = false;
  machine.files.setFile(kDbHost, file);
  Pass pass;
  unsigned step = 0;
  pass.stopped = machine.run([&] {
    vortim::StoppingChannels channels = machine.stoppingChannels();
    vortim::PersonRecord& record = machine.record;
    channels.openChannel(kDb, 3, vortim::ChannelMode::Input, vortim::kTestSite);
    channels.openChannel(kCopy, 4, vortim::ChannelMode::Output, vortim::kTestSite);
    while (!channels.atEndOfFile(vortim::InputChannel{3}, vortim::kTestSite)) {
      // The bits of the choice byte say, in turn, whether to try a run.
      bool many = (choice >> (3 + step++ % 5)) & 1;
      if (many) {
        if (channels
                .copyRecords(vortim::InputChannel{3}, vortim::OutputChannel{4}, keep, record,
                             nullptr, vortim::kTestSite, vortim::kTestSite)
                .matchRead) {
          pass.kept.push_back(vortim::recordLine(record));
        }
        continue;
      }
      channels.readRecordItems(vortim::InputChannel{3}, record, vortim::kTestSite);
      if (vortim::recordsMatch(keep, record)) {
        pass.kept.push_back(vortim::recordLine(record));
      } else {
        vortim::upperCaseLastNameInPlace(record);
        channels.writeRecordLine(vortim::OutputChannel{4}, record, vortim::kTestSite);
      }
    }
    channels.closeChannel(3, vortim::kTestSite);
    channels.closeChannel(4, vortim::kTestSite);
  });
  require(pass.stopped == expected.stopped);
  require(pass.kept == expected.kept);
  // A stop throws the unwritten copy away; a whole pass must match.
  if (pass.stopped) return 0;
  require(machine.files.contents(kCopyHost) == expected.copy);

  // The same scratch bytes, copied back by channels that did not write them.
  vortim::FakeMachine lineByLine;
  lineByLine.streams.inputConsole = false;
  lineByLine.streams.outputConsole = false;
  lineByLine.files.setFile(kDbHost, file);
  lineByLine.files.setFile(kCopyHost, expected.copy, 0600);
  CopiedBack copied = copyBack(lineByLine);
  CopiedBack moved = copyBack(machine);
  require(moved.stopped == copied.stopped);
  require(moved.database == copied.database);
  require(moved.mode == copied.mode);
  return 0;
}
