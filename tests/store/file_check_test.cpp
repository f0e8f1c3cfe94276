#include "store/file_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_files.h"
#include "shell/check.h"

namespace vortim {
namespace {

std::string line(std::string_view lastName) {
  return "\"" + std::string(lastName) +
         "\",\"Bob\",\"12 Elm "
         "St\",\"City\",\"IL\",\"sales\",\"123-45-6789\",40,\"555-123-4567\"\r\n";
}

struct Seen {
  std::uint64_t line;
  FindingKind kind;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const FileCheck& check) {
  std::vector<Seen> kinds;
  for (const Finding& f : check.findings) kinds.push_back({f.line, f.kind});
  return kinds;
}

TEST(FileCheck, OneFindingPerKindWithItsLine) {
  const std::string a = line("ADAMS"), z = line("ZED");
  std::string noEnd = z.substr(0, z.size() - 2);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Seen> findings;
  };
  const Case cases[] = {
      {"damaged item",
       a + "\"B\",\"\",\"\",\"\",\"\",\"\",\"\",99999,\"\"\r\n" + z,
       {{2, FindingKind::DamagedItem}}},
      {"too few items at the end", a + "\"B\",\"x\"\r\n", {{2, FindingKind::DamagedItem}}},
      {"over-long text",
       a + "\"LONG\",\"" + std::string(16, 'f') + "\",\"\",\"\",\"\",\"\",\"\",1,\"\"\r\n",
       {{2, FindingKind::LongText}}},
      {"quote",
       "O\"NEIL,\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",1,\"g\"\r\n" + z,
       {{1, FindingKind::Quote}}},
      {"line end in a text",
       a + "\"CR\",\"a\r\nb\",\"\",\"\",\"\",\"\",\"\",1,\"\"\r\n" + z,
       {{2, FindingKind::LineEndInText}}},
      {"small letters", line("smith") + z, {{1, FindingKind::SmallLetters}}},
      {"items not as written", "A,b,c,d,e,f,g,1,h\r\n" + z, {{1, FindingKind::Rewritten}}},
      {"LF line end", a.substr(0, a.size() - 2) + "\n" + z, {{1, FindingKind::LfLineEnd}}},
      {"CR line end", a.substr(0, a.size() - 2) + "\r" + z, {{1, FindingKind::LfLineEnd}}},
      {"blanks before a record", a + "   " + z, {{2, FindingKind::Rewritten}}},
      {"missing last line end", a + noEnd, {{2, FindingKind::NoLastLineEnd}}},
      {"blank lines",
       a + "\r\n   \n" + z + "\r\n",
       {{2, FindingKind::BlankLine}, {3, FindingKind::BlankLine}, {5, FindingKind::BlankLine}}},
      {"hidden bytes", a + z + "\x1A" + "x", {{3, FindingKind::HiddenBytes}}},
      {"hidden bytes behind a last line without its end",
       a + noEnd + "\x1A\x1A" + a,
       {{2, FindingKind::NoLastLineEnd}, {2, FindingKind::HiddenBytes}}},
  };
  for (const Case& c : cases) {
    FileCheck check = checkDatabaseBytes(c.bytes);
    EXPECT_EQ(seen(check), c.findings) << c.what << "\n" << formatCheck(check, "db.fil");
  }
}

TEST(FileCheck, SoundFilesHaveNoFindings) {
  for (const std::string& bytes : {std::string(), line("ADAMS") + line("ZED"),
                                   line("ADAMS") + "\x1A", line("A") + "\x1A\x1A\x1A"}) {
    FileCheck check = checkDatabaseBytes(bytes);
    EXPECT_TRUE(check.findings.empty()) << formatCheck(check, "db.fil");
  }
  EXPECT_EQ(formatCheck(checkDatabaseBytes(line("A") + line("B")), "db.fil"),
            "db.fil: 2 records, sound\n");
}

TEST(FileCheck, ReportSaysWhereAndSumsUp) {
  std::string bytes = line("A") + "\r\n" + line("B") + "\x1A" + "tail";
  EXPECT_EQ(formatCheck(checkDatabaseBytes(bytes), "db.fil"),
            "line 2: a line of nothing but blanks; it carries no record and a rewrite leaves it "
            "out\n"
            "line 4: 4 bytes stand behind the end mark (the Ctrl+Z at byte " +
                std::to_string(line("A").size() * 2 + 2) + "), the first not a Ctrl+Z at byte " +
                std::to_string(line("A").size() * 2 + 3) +
                "; no step reads them, so create, edit, delete and quit refuse the file\n"
                "db.fil: 2 records, 2 findings\n");
}

TEST(FileCheck, CheckReadsTheDatabaseFileAndChangesNothing) {
  FakeFileSystem files;
  files.addFolder("/drive_c/wtools");
  CheckAnswer missing = checkDatabase(files, "/drive_c");
  EXPECT_EQ(missing.exitStatus, 0);
  EXPECT_EQ(missing.standardOutput, "db.fil: not there yet; the first record created starts it\n");
  EXPECT_FALSE(files.hasFile("/drive_c/wtools/db.fil"));

  files.setFile("/drive_c/wtools/db.fil", line("A"));
  EXPECT_EQ(checkDatabase(files, "/drive_c").exitStatus, 0);
  std::string damaged = line("A") + "\x1A" + line("B");
  files.setFile("/drive_c/wtools/db.fil", damaged);
  CheckAnswer answer = checkDatabase(files, "/drive_c");
  EXPECT_EQ(answer.exitStatus, 1);
  EXPECT_NE(answer.standardOutput.find("line 2: "), std::string::npos);
  EXPECT_EQ(files.contents("/drive_c/wtools/db.fil"), damaged);
  EXPECT_EQ(files.openHandles(), 0u);

  FakeFileSystem noDrive;
  CheckAnswer none = checkDatabase(noDrive, "/drive_c");
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_NE(none.standardError.find("cannot read /drive_c/wtools/db.fil"), std::string::npos);
}

}  // namespace
}  // namespace vortim
