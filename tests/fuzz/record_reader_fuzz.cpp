// Reads arbitrary bytes as a database file, record by record, the way the
// flows do, and checks that every record read survives being written and
// read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/fake_host.h"
#include "store/channels.h"
#include "store/record.h"

namespace {

constexpr const char* kDb = "c:\\wtools\\db.fil";
constexpr const char* kDbHost = "/drive_c/wtools/db.fil";

void require(bool holds) {
  if (!holds) std::abort();
}

struct Machine : vortim::FakeMachine {
  Machine() {
    streams.inputConsole = false;
    streams.outputConsole = false;
  }
};

// Every record of `content`, and whether the reading ran to the end of data
// without a stop.
std::vector<vortim::PersonRecord> readAll(const std::string& content, bool& clean) {
  Machine machine;
  machine.files.setFile(kDbHost, content);
  std::vector<vortim::PersonRecord> records;
  clean = !machine.run([&] {
    vortim::Channels& channels = machine.channels();
    channels.openChannel(kDb, 3, vortim::ChannelMode::Input);
    // Every record takes at least one byte, so this ends.
    do {
      channels.readRecordItems(3, machine.record);
      records.push_back(machine.record);
    } while (!channels.atEndOfFile(3));
    channels.closeChannel(3);
  });
  require(clean || !machine.streams.written.empty());
  require(machine.files.openHandles() == 0);
  require(records.size() <= content.size());
  return records;
}

bool sameRecord(const vortim::PersonRecord& a, const vortim::PersonRecord& b) {
  for (vortim::Field field : vortim::kTextFields) {
    if (vortim::fieldText(a, field) != vortim::fieldText(b, field)) return false;
  }
  return a.hoursWorked == b.hoursWorked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  bool clean = false;
  for (vortim::PersonRecord record : readAll(content, clean)) {
    for (vortim::Field field : vortim::kTextFields) {
      std::string text = vortim::fieldText(record, field);
      // The end of data and dropped bytes never reach a field.
      require(text.find('\x1A') == std::string::npos);
      require(text.find('\0') == std::string::npos);
      // The writer turns a double quote into an apostrophe; expect that back.
      for (char& c : text) {
        if (c == '"') c = '\'';
      }
      vortim::storeField(record, field, text);
    }
    std::string line = vortim::recordLine(record);
    require(line.size() >= 27 && line.size() <= 135);
    bool again = false;
    std::vector<vortim::PersonRecord> back = readAll(line, again);
    require(again && back.size() == 1 && sameRecord(back[0], record));
  }
  return 0;
}
