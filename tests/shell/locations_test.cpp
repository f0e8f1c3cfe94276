// Every step that can stop the run shows its own place, and that place
// stays where it is whatever is edited around the step: the address comes
// from the site's name in the table, never from where the call stands.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_host.h"
#include "ops/ops.h"
#include "runtime/places.h"
#include "shell/shell.h"

namespace vortim {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names that follow `prefix` in `text`, as an identifier runs.
std::vector<std::string> namesAfter(const std::string& text, const std::string& prefix) {
  std::vector<std::string> names;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
      continue;
    size_t end = at + prefix.size();
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
      ++end;
    if (end > at + prefix.size())
      names.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
  }
  return names;
}

bool isHexAddress(const std::string& s) {
  if (s.size() != 9 || s[4] != ':') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 4) continue;
    if (!std::isdigit(static_cast<unsigned char>(s[i])) && (s[i] < 'A' || s[i] > 'F')) return false;
  }
  return true;
}

// The program's sources, each with its path under src/.
std::map<std::string, std::string> programSources() {
  std::map<std::string, std::string> sources;
  fs::path src = fs::path(VORTIM_SOURCE_DIR) / "src";
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    sources[entry.path().lexically_relative(src).generic_string()] = readText(entry.path());
  }
  return sources;
}

// A site named twice would show one address for two steps; a site named
// nowhere is an address that no report can show. Nothing that depends on
// where a call stands in its file may go into an address, so that blank
// lines inserted anywhere change none.
TEST(Places, EverySiteIsNamedOnceAndNothingTakesALineNumber) {
  std::map<std::string, std::string> sources = programSources();
  ASSERT_GT(sources.size(), 50u);
  std::map<std::string, std::vector<std::string>> uses;
  for (const auto& [file, text] : sources) {
    for (const char* fromPosition :
         {"__builtin_LINE", "__LINE__", "__builtin_FILE", "__FILE__", "source_location"}) {
      EXPECT_EQ(text.find(fromPosition), std::string::npos) << file << ": " << fromPosition;
    }
    if (file == "runtime/places.h") continue;
    for (const std::string& name : namesAfter(text, "Site::")) uses[name].push_back(file);
  }
  std::set<std::string> tableNames;
  for (const SiteAddress& address : kSiteAddresses) {
    tableNames.insert(std::string(address.name));
    auto found = uses.find(std::string(address.name));
    ASSERT_NE(found, uses.end()) << address.name << " is in the table but no step names it";
    EXPECT_EQ(found->second.size(), 1u) << address.name << " is named by " << found->second.size()
                                        << " steps, first in " << found->second.front();
  }
  for (const auto& [name, files] : uses) {
    EXPECT_TRUE(tableNames.count(name)) << name << " (in " << files.front() << ")";
  }
}

TEST(Places, AnAddressIsTheFlowAndTheSitesOwnNumbers) {
  FakeMachine m;
  std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
  for (std::uint8_t number : flow::kAll) {
    Stops::Flow running(m.stops(), number);
    for (const SiteAddress& address : kSiteAddresses) {
      ErrorLocation where = m.stops().placeOf(address.site);
      EXPECT_EQ(where.segment, number << 8 | address.unit) << address.name;
      EXPECT_EQ(where.offset, address.offset) << address.name;
      EXPECT_TRUE(seen.insert({where.segment, where.offset}).second)
          << address.name << " in flow " << int(number) << ": " << formatLocation(where);
    }
  }
  // The flow ends with its scope.
  EXPECT_EQ(m.stops().placeOf(Site::ClearScratchOpen).segment >> 8, flow::kOutside);
}

// What the documentation shows an operator is what the program shows.
TEST(Places, EveryAddressInTheDocumentationIsInTheTable) {
  std::vector<fs::path> documents = {fs::path(VORTIM_SOURCE_DIR) / "README.md"};
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VORTIM_SOURCE_DIR) / "doc")) {
    if (entry.is_regular_file()) documents.push_back(entry.path());
  }
  std::set<std::string> shown;
  for (std::uint8_t number : flow::kAll) {
    for (const SiteAddress& address : kSiteAddresses) {
      shown.insert(
          formatLocation({static_cast<std::uint16_t>(number << 8 | address.unit), address.offset}));
    }
  }
  // An example may be wrapped at the blank before its address.
  const std::string marker = "at address";
  int examples = 0;
  for (const fs::path& document : documents) {
    std::string text = readText(document);
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      std::size_t start = text.find_first_not_of(" \n", at + marker.size());
      if (start == std::string::npos) break;
      std::string address = text.substr(start, 9);
      if (!isHexAddress(address)) continue;
      ++examples;
      EXPECT_TRUE(shown.count(address)) << document << ": " << address;
    }
  }
  EXPECT_GT(examples, 0);
}

// The example that the documentation gives, as the program shows it.
TEST(Places, NoDataFolderStopsAtStartUpAtTheDocumentedAddress) {
  FakeMachine m;
  m.streams.outputConsole = false;
  m.files = FakeFileSystem();
  m.files.addFolder("/drive_c");
  EXPECT_TRUE(m.run([&] { runProgram(m.program()); }));
  EXPECT_EQ(m.streams.written, "\r\nPath not found in module VORTIM4  at address 1104:0008\r\n");
}

// The same failure in the three dialogues shows three different places.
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
