// Database files that no program of ours wrote: every dialogue either works
// as the reading rules say or stops with its report, and a pass that goes
// through keeps every record that the rules read.
#include <optional>

#include "dialogue_fixture.h"

namespace vortim {
namespace {

const std::string kZed = line("ZED");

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

// A file, and the records that the reading rules find in it, spelled out
// here as the writer's lines, not read by the program; nullopt when the
// rules stop the reading.
struct Hostile {
  const char* name;
  std::string bytes;
  std::optional<std::vector<std::string>> reads;
};

std::vector<Hostile> hostileFiles() {
  std::string nul = line("NUL");
  nul.insert(3, std::string(1, '\0'));
  const std::string controls =
      "\"AB\x01\x02\x07\",\"x\x08y\",\"\x0e\",\"\",\"\",\"\",\"\",1,\"\"\r\n";
  const std::string escapes =
      "\"\x1b[31mRED\",\"\x1b]0;title\x07\",\"\x1b[2J\",\"\",\"\",\"\",\"\",1,\"\"\r\n";
  const std::string upperHalf =
      "\"\xe9\xff\x80\x81\",\"\xb0\xdb\",\"\",\"\",\"\",\"\",\"\",1,\"\"\r\n";
  const std::string longLine =
      "\"LONG\",\"" + std::string(10000, 'x') + "\",\"\",\"\",\"\",\"\",\"\",1,\"\"\r\n";
  const std::string crRecord = "\"CR\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",1,\"g\"\r\n";
  const std::string lfRecord = "\"LF\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",1,\"g\"\r\n";
  using Lines = std::vector<std::string>;
  return {
      // Texts are kept byte for byte, whatever they hold.
      {"control bytes", controls + kZed, Lines{controls, kZed}},
      {"escape sequences", escapes + kZed, Lines{escapes, kZed}},
      {"upper half bytes", upperHalf + kZed, Lines{upperHalf, kZed}},
      // A text longer than its field is kept whole.
      {"a very long line", longLine + kZed, Lines{longLine, kZed}},
      // The first item ends at the next quote; the quote left in the second
      // is written as an apostrophe.
      {"a missing closing quote", "\"OPEN,\"bob\",\"a\",\"b\",\"c\",\"d\",\"e\",1,\"f\"\r\n" + kZed,
       Lines{"\"OPEN,\",\"bob'\",\"a\",\"b\",\"c\",\"d\",\"e\",1,\"f\"\r\n", kZed}},
      // Zero bytes are dropped.
      {"NUL bytes", nul + kZed, Lines{line("NUL"), kZed}},
      // Nothing behind a Ctrl-Z is read.
      {"a Ctrl-Z in the middle", line("FIRST") + "\x1a" + kZed, Lines{line("FIRST")}},
      // A carriage return or a line feed alone ends a line.
      {"CR without LF", crRecord.substr(0, crRecord.size() - 1) + kZed, Lines{crRecord, kZed}},
      {"LF without CR", lfRecord.substr(0, lfRecord.size() - 2) + "\n" + kZed,
       Lines{lfRecord, kZed}},
      // Unquoted items lose their blanks around them.
      {"unquoted items", "LOOSE, bob ,12 Elm St,City,IL,x,y,7,z\r\n" + kZed,
       Lines{"\"LOOSE\",\"bob\",\"12 Elm St\",\"City\",\"IL\",\"x\",\"y\",7,\"z\"\r\n", kZed}},
      // Hours without digits are 0; beyond the integer's range the reading
      // stops (Overflow).
      {"hours not a number", "\"H\",\"\",\"\",\"\",\"\",\"\",\"\",abc,\"\"\r\n" + kZed,
       Lines{"\"H\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n", kZed}},
      {"hours out of range", "\"H\",\"\",\"\",\"\",\"\",\"\",\"\",99999,\"\"\r\n" + kZed,
       std::nullopt},
      // Blank lines hold no record.
      {"only a line end", "\r\n", Lines{}},
      {"blank lines and LF line ends",
       "\n  \r\n" + line("A").substr(0, line("A").size() - 2) + "\n\n" + kZed + "   ",
       Lines{line("A"), kZed}},
      {"bytes behind Ctrl-Zs", line("A") + kZed + "\x1a\x1a" + line("B"), Lines{line("A"), kZed}},
      {"Ctrl-Zs at the end", line("A") + kZed + "\x1a\x1a\x1a", Lines{line("A"), kZed}},
  };
}

std::string joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& l : lines) bytes += l;
  return bytes;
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
  struct Dialogue : ScriptedDialogue {
    bool removesZed;
  };
  const Dialogue dialogues[] = {
      {{"edit", editRecord, {"zed", "y", "", "", "", "", "", "", "", ""}}, false},
      {{"delete", deleteRecord, {"zed", "y"}}, true},
  };
  for (const Hostile& h : hostileFiles()) {
    for (const Dialogue& d : dialogues) {
      SCOPED_TRACE(std::string(h.name) + ", " + d.name);
      FakeMachine m;
      m.files.setFile(kDbHost, h.bytes);
      d.typeAnswers(m);
      m.terminal.typeAt(600000, "k");
      bool returned = false;
      m.run([&] {
        d.run(m.program());
        returned = true;
      });
      std::string after = m.files.contents(kDbHost);
      if (!returned) {
        // Stopped by its report, the file as it was: only where the file
        // does not read.
        EXPECT_FALSE(reportOf(m.console).empty());
        EXPECT_EQ(after, h.bytes);
        EXPECT_FALSE(h.reads.has_value());
        continue;
      }
      ASSERT_TRUE(h.reads.has_value()) << "came back from a file that does not read";
      if (damaged(h.bytes)) {
        EXPECT_EQ(after, h.bytes);
        continue;
      }
      std::vector<std::string> expected = inCapitals(*h.reads);
      bool hasZed = !expected.empty() && expected.back() == kZed;
      if (!hasZed) {
        EXPECT_EQ(after, h.bytes);  // not found: untouched
        continue;
      }
      // Rewritten: every record the rules read, as the writer writes it.
      if (d.removesZed) expected.pop_back();
      EXPECT_EQ(after, joined(expected));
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
