// Every step that can stop the run shows its own place. The stop sites are
// found by reading the program's sources, not from a list kept by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_host.h"
#include "ops/ops.h"
#include "runtime/places.h"
#include "shell/shell.h"

namespace vortim {
namespace {

namespace fs = std::filesystem;

// The operations that stop the run at the place of their caller.
const char* const kStopping[] = {
    "openChannel",    "openReplacement", "openInputIfPresent", "closeChannel", "copyRecords",
    "atEndOfFile",    "writeRecordLine", "readRecordItems",    "placeOf",      "runCommand",
    "runQuitCommand", "hiddenBytes",     "lookForHiddenBytes",
};

struct StopSite {
  std::string file;  // under src/
  int line;
  std::string text;
  int calls;  // stopping calls on the line
};

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `name` at `at` is declared or defined there rather than called:
// a type stands before it ("int runCommand(", "void Channels::closeChannel(").
bool declaredAt(const std::string& code, std::size_t at) {
  std::string before = code.substr(0, at);
  if (before.ends_with("::")) return true;
  while (!before.empty() && before.back() == ' ') before.pop_back();
  if (before.size() == at || before.empty()) return false;
  char last = before.back();
  if (last == '&' || last == '*' || last == '>') return true;
  if (!isNameChar(last)) return false;
  std::size_t word = before.size();
  while (word > 0 && isNameChar(before[word - 1])) --word;
  return before.substr(word) != "return";
}

// The number of calls of `name` in `code` (a line with its comment cut off):
// the name not inside a longer one, an opening parenthesis right behind it.
int calls(const std::string& code, const std::string& name) {
  int count = 0;
  for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
    std::size_t end = at + name.size();
    if (at > 0 && isNameChar(code[at - 1])) continue;
    if (end >= code.size() || code[end] != '(' || declaredAt(code, at)) continue;
    // The channel operations take a channel number; a reader's own
    // hiddenBytes() of the same name is no stop site.
    if (name != "placeOf" && code.compare(end, 2, "()") == 0) continue;
    ++count;
  }
  return count;
}

// Every line of the sources that calls a stopping operation and so gets a
// place of its own: declarations and definitions (which name the site
// parameter) and calls that pass their own caller's site on are no sites.
std::vector<StopSite> stopSites() {
  std::vector<StopSite> sites;
  fs::path src = fs::path(VORTIM_SOURCE_DIR) / "src";
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    std::string extension = entry.path().extension().string();
    // Headers declare; every call is in a .cpp file.
    if (extension != ".cpp") continue;
    std::string file = entry.path().lexically_relative(src).generic_string();
    std::ifstream in(entry.path());
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
      std::string code = text.substr(0, text.find("//"));
      if (code.find("Site::current") != std::string::npos ||
          code.find("Site site") != std::string::npos || code.find("(site)") != std::string::npos ||
          code.find(", site)") != std::string::npos) {
        continue;
      }
      int count = 0;
      for (const char* name : kStopping) count += calls(code, name);
      if (count > 0) sites.push_back({file, number, text, count});
    }
  }
  return sites;
}

TEST(Places, EveryStopSiteIsInAListedFileAndAloneOnItsLine) {
  std::vector<StopSite> sites = stopSites();
  // The sources were found and read: the program has dozens of such calls.
  ASSERT_GT(sites.size(), 30u);
  std::set<std::string> filesWithSites;
  for (const StopSite& site : sites) {
    EXPECT_NE(placeFileNumber("/any/where/src/" + site.file), 0xFF)
        << site.file << ":" << site.line << " can stop the run, but " << site.file
        << " is not in runtime/places.cpp:\n"
        << site.text;
    filesWithSites.insert(site.file);
    // Two stopping calls on one line would share a place.
    EXPECT_EQ(site.calls, 1) << site.file << ":" << site.line << ": " << site.text;
  }
  // No file is listed that holds no site: the list is the code's.
  for (std::string_view listed : placeFiles()) {
    EXPECT_TRUE(filesWithSites.count(std::string(listed))) << listed << " holds no stop site";
  }
  std::set<std::uint8_t> numbers;
  for (std::string_view listed : placeFiles()) {
    EXPECT_TRUE(numbers.insert(placeFileNumber(listed)).second) << listed;
  }
}

TEST(Places, EveryFlowHasItsOwnNumber) {
  std::ifstream in(fs::path(VORTIM_SOURCE_DIR) / "src/runtime/places.h");
  std::set<unsigned long> seen;
  std::string text;
  int flows = 0;
  while (std::getline(in, text)) {
    std::size_t at = text.find("std::uint8_t k");
    if (at == std::string::npos) continue;
    std::size_t hex = text.find("0x", at);
    ASSERT_NE(hex, std::string::npos) << text;
    ++flows;
    EXPECT_TRUE(seen.insert(std::stoul(text.substr(hex), nullptr, 16)).second) << text;
  }
  EXPECT_GE(flows, 6);
}

TEST(Places, PlaceIsFlowFileAndLine) {
  FakeMachine m;
  ErrorLocation outside = m.stops().placeOf();
  EXPECT_EQ(outside.segment >> 8, flow::kOutside);
  // This file is no part of the program: its number is the refused one.
  EXPECT_EQ(outside.segment & 0xFF, 0xFF);
  {
    Stops::Flow edit(m.stops(), flow::kEdit);
    Site here = Site::current();
    ErrorLocation inEdit = m.stops().placeOf(here);
    EXPECT_EQ(inEdit.segment >> 8, flow::kEdit);
    EXPECT_EQ(inEdit.offset, here.line);
  }
  EXPECT_EQ(m.stops().placeOf().segment >> 8, flow::kOutside);
}

// The same failure in the three dialogues, and at start-up, shows four
// different places.
TEST(Places, TheSameFailureInEachFlowHasItsOwnPlace) {
  struct Case {
    const char* name;
    std::uint8_t flow;
    void (*dialogue)(Program&);
  };
  const Case cases[] = {
      {"create", flow::kCreate, createRecord},
      {"edit", flow::kEdit, editRecord},
      {"delete", flow::kDelete, deleteRecord},
  };
  for (const char* database : {"dir", "empty-line"}) {
    std::map<std::string, std::string> reports;
    for (const Case& c : cases) {
      FakeMachine m;
      m.streams.outputConsole = false;
      if (std::string(database) == "dir") {
        m.files.addFolder("/drive_c/wtools/db.fil");
      } else {
        // One line that ends before its nine items: Input past end of file.
        m.files.setFile("/drive_c/wtools/db.fil", "\"SMITH\",\"Bob\"\r\n");
      }
      m.files.setFile("/drive_c/wtools/ndb.fil", "");
      m.terminal.typeLine("smith");
      EXPECT_TRUE(m.run([&] {
        Stops::Flow flow(m.stops(), c.flow);
        c.dialogue(m.program());
      })) << c.name;
      std::string report = m.streams.written;
      std::size_t at = report.find(" at address ");
      ASSERT_NE(at, std::string::npos) << c.name << ": " << report;
      std::string place = report.substr(at + 12, 9);
      for (const auto& [other, otherPlace] : reports) {
        EXPECT_NE(place, otherPlace) << database << ": " << c.name << " and " << other;
      }
      reports[c.name] = place;
    }
  }
}

}  // namespace
}  // namespace vortim
