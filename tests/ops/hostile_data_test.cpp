// Database files that no program of ours wrote: every dialogue either works
// as the reading rules say or stops with its report, and a pass that goes
// through keeps every record that the rules read.
#include <optional>

#include "dialogue_fixture.h"
#include "store/data_files.h"

namespace vortim {
namespace {

const std::string kZed = line("ZED");

// The records of `bytes` as the reader sees them, each written out again;
// nullopt when reading stops the run.
std::optional<std::vector<std::string>> recordsOf(const std::string& bytes) {
  FakeMachine reader;
  reader.files.setFile(kDbHost, bytes);
  std::vector<std::string> lines;
  bool whole = false;
  reader.run([&] {
    Channels& channels = reader.channels();
    if (channels.openInputIfPresent(kDatabaseFile, kScanChannel, kTestSite) &&
        !channels.atEndOfFile(kScanChannel, kTestSite)) {
      do {
        channels.readRecordItems(kScanChannel, reader.record, kTestSite);
        lines.push_back(recordLine(reader.record));
      } while (!channels.atEndOfFile(kScanChannel, kTestSite));
    }
    whole = true;
  });
  if (!whole) return std::nullopt;
  return lines;
}

std::vector<std::string> inCapitals(std::vector<std::string> lines) {
  for (std::string& l : lines) {
    std::size_t end = l.find('"', 1);
    for (std::size_t i = 1; i < end; ++i) {
      if (l[i] >= 'a' && l[i] <= 'z') l[i] = static_cast<char>(l[i] - 0x20);
    }
  }
  return lines;
}

// Bytes other than Ctrl-Z behind the first Ctrl-Z: no step changes the file.
bool damaged(const std::string& bytes) {
  std::size_t mark = bytes.find('\x1a');
  return mark != std::string::npos && bytes.find_first_not_of('\x1a', mark) != std::string::npos;
}

struct Hostile {
  const char* name;
  std::string bytes;
};

std::vector<Hostile> hostileFiles() {
  std::string nul = line("NUL");
  nul.insert(3, std::string(1, '\0'));
  return {
      {"control bytes",
       "\"AB\x01\x02\x07\",\"x\x08y\",\"\x0e\",\"\",\"\",\"\",\"\",1,\"\"\r\n" + kZed},
      {"escape sequences",
       "\"\x1b[31mRED\",\"\x1b]0;title\x07\",\"\x1b[2J\",\"\",\"\",\"\",\"\",1,\"\"\r\n" + kZed},
      {"upper half bytes",
       "\"\xe9\xff\x80\x81\",\"\xb0\xdb\",\"\",\"\",\"\",\"\",\"\",1,\"\"\r\n" + kZed},
      {"a very long line",
       "\"LONG\",\"" + std::string(10000, 'x') + "\",\"\",\"\",\"\",\"\",\"\",1,\"\"\r\n" + kZed},
      {"a missing closing quote",
       "\"OPEN,\"bob\",\"a\",\"b\",\"c\",\"d\",\"e\",1,\"f\"\r\n" + kZed},
      {"NUL bytes", nul + kZed},
      {"a Ctrl-Z in the middle", line("FIRST") + "\x1a" + kZed},
      {"CR without LF", "\"CR\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",1,\"g\"\r" + kZed},
      {"LF without CR", "\"LF\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",1,\"g\"\n" + kZed},
      {"unquoted items", "LOOSE, bob ,12 Elm St,City,IL,x,y,7,z\r\n" + kZed},
      {"hours not a number", "\"H\",\"\",\"\",\"\",\"\",\"\",\"\",abc,\"\"\r\n" + kZed},
      {"hours out of range", "\"H\",\"\",\"\",\"\",\"\",\"\",\"\",99999,\"\"\r\n" + kZed},
      {"only a line end", "\r\n"},
      {"blank lines and LF line ends",
       "\n  \r\n" + line("A").substr(0, line("A").size() - 2) + "\n\n" + kZed + "   "},
      {"bytes behind Ctrl-Zs", line("A") + kZed + "\x1a\x1a" + line("B")},
      {"Ctrl-Zs at the end", line("A") + kZed + "\x1a\x1a\x1a"},
  };
}

// The report's row, or empty when the dialogue came back.
std::string reportOf(const Console& console) {
  for (int r = 1; r <= 25; ++r) {
    std::string row = console.rowText(r);
    if (row.find(" in module ") != std::string::npos) return row;
  }
  return {};
}

TEST(HostileData, EditAndDeleteKeepEveryRecordTheRulesRead) {
  struct Dialogue {
    const char* name;
    void (*run)(Program&);
    std::vector<std::string> answers;
    bool removesZed;
  };
  const Dialogue dialogues[] = {
      {"edit", editRecord, {"zed", "y", "", "", "", "", "", "", "", ""}, false},
      {"delete", deleteRecord, {"zed", "y"}, true},
  };
  for (const Hostile& h : hostileFiles()) {
    std::optional<std::vector<std::string>> before = recordsOf(h.bytes);
    for (const Dialogue& d : dialogues) {
      SCOPED_TRACE(std::string(h.name) + ", " + d.name);
      FakeMachine m;
      m.files.setFile(kDbHost, h.bytes);
      for (const std::string& a : d.answers) m.terminal.typeLine(a);
      m.terminal.typeAt(600000, "k");
      bool returned = false;
      m.run([&] {
        d.run(m.program());
        returned = true;
      });
      std::string after = m.files.contents(kDbHost);
      if (!returned) {
        // Stopped by its report, the file as it was.
        EXPECT_FALSE(reportOf(m.console).empty());
        EXPECT_EQ(after, h.bytes);
        EXPECT_FALSE(before.has_value() && !before->empty() && before->back() == kZed);
        continue;
      }
      if (damaged(h.bytes)) {
        EXPECT_EQ(after, h.bytes);
        continue;
      }
      ASSERT_TRUE(before.has_value()) << "came back from a file that does not read";
      std::vector<std::string> expected = inCapitals(*before);
      bool hasZed = !expected.empty() && expected.back() == kZed;
      if (!hasZed) {
        EXPECT_EQ(after, h.bytes);  // not found: untouched
        continue;
      }
      if (d.removesZed) expected.pop_back();
      std::optional<std::vector<std::string>> now = recordsOf(after);
      ASSERT_TRUE(now.has_value());
      EXPECT_EQ(*now, expected);
    }
  }
}

TEST(HostileData, CreateAppendsBehindWhatTheFileHolds) {
  for (const Hostile& h : hostileFiles()) {
    SCOPED_TRACE(h.name);
    FakeMachine m;
    m.files.setFile(kDbHost, h.bytes);
    for (const char* a : {"new", "new", "", "", "", "", "", "", "", ""}) m.terminal.typeLine(a);
    m.terminal.typeAt(600000, "k");
    bool returned = false;
    m.run([&] {
      createRecord(m.program());
      returned = true;
    });
    std::string after = m.files.contents(kDbHost);
    if (!returned) {
      EXPECT_FALSE(reportOf(m.console).empty());
      EXPECT_EQ(after, h.bytes);
      continue;
    }
    if (damaged(h.bytes)) {
      EXPECT_EQ(after, h.bytes);
      continue;
    }
    // Everything the file held is still there, the new line behind the
    // data (over a Ctrl-Z among the last bytes).
    std::string added = "\"NEW\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n";
    std::size_t ctrlZ = h.bytes.find('\x1a');
    std::string kept = ctrlZ == std::string::npos ? h.bytes : h.bytes.substr(0, ctrlZ);
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    EXPECT_NE(after.find(added, kept.size()), std::string::npos);
  }
}

}  // namespace
}  // namespace vortim
