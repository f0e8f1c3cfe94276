/*
 * Feeds database bytes to the file check and compares what comes back. The byte cases run through
 * checkDatabaseBytes, and its findings are reduced to line number and kind before they are
 * compared with the expected list. The report tests compare the wording that formatCheck makes of
 * such a result. The last test runs checkDatabase on a fake file system and looks at exit status,
 * output and the file left behind.
 */
#include "store/file_check.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_files.h"
#include "fakes/record_fixtures.h"
#include "shell/check.h"

namespace vortim {
namespace {

// A finding without its other details. The defaulted comparison lets EXPECT_EQ compare whole
// vectors, so a missing, extra or reordered finding fails a case.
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

// Bytes of a database and what the check finds in them; the count of
// records too where it is given.
struct CheckCase {
  const char* what;
  std::string bytes;
  std::vector<Seen> findings;
  std::optional<std::uint64_t> records = std::nullopt;
};

void expectFindings(std::initializer_list<CheckCase> cases) {
  for (const CheckCase& c : cases) {
    FileCheck check = checkDatabaseBytes(c.bytes);
    EXPECT_EQ(seen(check), c.findings) << c.what << "\n" << formatCheck(check, "db.fil", "db.fil");
    if (c.records) {
      EXPECT_EQ(check.records, *c.records) << c.what;
    }
  }
}

TEST(FileCheck, OneFindingPerKindWithItsLine) {
  const std::string a = line("ADAMS"), z = line("ZED");
  // Cuts off the CR LF, the last two bytes of the line, so that the data ends right behind the
  // last item.
  std::string noEnd = z.substr(0, z.size() - 2);
  expectFindings({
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
      {"a UTF-8 byte-order mark",
       "\xEF\xBB\xBF" + a + z,
       {{1, FindingKind::Utf8Mark}, {1, FindingKind::Quote}}},
      {"hours in quotes",
       z + "\"A\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"12\",\"h\"\r\n",
       {{2, FindingKind::QuotedHours}}},
      {"LF line end", a.substr(0, a.size() - 2) + "\n" + z, {{1, FindingKind::LfLineEnd}}},
      {"CR line end", a.substr(0, a.size() - 2) + "\r" + z, {{1, FindingKind::LfLineEnd}}},
      {"blanks before a record", a + "   " + z, {{2, FindingKind::Rewritten}}},
      {"missing last line end", a + noEnd, {{2, FindingKind::NoLastLineEnd}}},
      {"blank lines",
       a + "\r\n   \n" + z + "\r\n",
       {{2, FindingKind::BlankLine}, {3, FindingKind::BlankLine}, {5, FindingKind::BlankLine}}},
      {"hidden bytes", a + z + "\x1A" + "x", {{3, FindingKind::HiddenBytes}}},
      {"ten items on a line",
       a + "\"B\",\"\",\"\",\"\",\"\",\"\",\"\",1,\"\",\"X\"\r\n" + z,
       {{2, FindingKind::MoreItems}}},
      {"a doubled quote",
       a + "\"O\"\"NEIL\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",1,\"g\"\r\n" + z + a,
       {{2, FindingKind::DoubledQuote}}},
      {"a line of tabs", a + "\t\t\t\r\n" + z + a, {{2, FindingKind::TabsOnly}}},
      {"hidden bytes behind a last line without its end",
       a + noEnd + "\x1A\x1A" + a,
       {{2, FindingKind::NoLastLineEnd}, {2, FindingKind::HiddenBytes}}},
  });
}

// After a line that does not hold one record, the line behind it is read
// as the start of a record, whatever the broken line would have taken.
TEST(FileCheck, GoesOnWithTheLineThatReallyFollows) {
  const std::string a = line("ADAMS"), z = line("ZED");
  // Its 16-letter second item gives a LongText finding, which shows that the line was read from
  // its own start and not used up as the missing items of the line before.
  std::string longFirst =
      "\"LONG\",\"" + std::string(16, 'f') + "\",\"\",\"\",\"\",\"\",\"\",1,\"\"\r\n";
  expectFindings({
      {"too few items, then a sound line with a long text",
       a + a + a + "\"B\",\"x\"\r\n" + longFirst + z,
       {{4, FindingKind::FewerItems}, {5, FindingKind::LongText}},
       5},
      {"a bad number, then more",
       a + "\"B\",\"\",\"\",\"\",\"\",\"\",\"\",99999,\"\"\r\n" + longFirst + "\"b\"\r\n",
       {{2, FindingKind::DamagedItem}, {3, FindingKind::LongText}, {4, FindingKind::DamagedItem}},
       2},
      {"two broken lines in a row",
       a + "\"B\"\r\n\"C\",\"\",\"\",\"\",\"\",\"\",\"\",1,\"\",\"D\"\r\n" + z,
       {{2, FindingKind::FewerItems}, {3, FindingKind::MoreItems}},
       2},
      {"a doubled quote, then small letters",
       "\"A\"\"B\",\"\",\"\",\"\",\"\",\"\",\"\",1,\"\"\r\n" + line("low") + z,
       {{1, FindingKind::DoubledQuote}, {2, FindingKind::SmallLetters}},
       2},
  });
}

// CR LF, LF and CR alone each end a line, mixed or not, and blank lines of
// each kind count as lines.
TEST(FileCheck, CountsLinesWhateverEndsThem) {
  const std::string a = line("ADAMS");
  std::string bare = a.substr(0, a.size() - 2);
  std::string broken = "\"B\",\"x\"";
  expectFindings({
      {"CR alone",
       bare + "\r" + bare + "\r" + broken + "\r" + bare + "\r",
       {{1, FindingKind::LfLineEnd},
        {2, FindingKind::LfLineEnd},
        {3, FindingKind::FewerItems},
        {4, FindingKind::LfLineEnd}}},
      {"LF alone",
       bare + "\n\n" + broken + "\n" + bare + "\n",
       {{1, FindingKind::LfLineEnd},
        {2, FindingKind::BlankLine},
        {3, FindingKind::FewerItems},
        {4, FindingKind::LfLineEnd}}},
      {"mixed",
       a + bare + "\n" + "\r" + bare + "\r" + a + broken + "\r\n" + a,
       {{2, FindingKind::LfLineEnd},
        {3, FindingKind::BlankLine},
        {4, FindingKind::LfLineEnd},
        {6, FindingKind::FewerItems}}},
  });
}

TEST(FileCheck, SoundFilesHaveNoFindings) {
  // No bytes at all are sound, and so are several Ctrl+Z in a row, as long as nothing else follows
  // them.
  for (const std::string& bytes : {std::string(), line("ADAMS") + line("ZED"),
                                   line("ADAMS") + "\x1A", line("A") + "\x1A\x1A\x1A"}) {
    FileCheck check = checkDatabaseBytes(bytes);
    EXPECT_TRUE(check.findings.empty()) << formatCheck(check, "db.fil", "db.fil");
  }
  EXPECT_EQ(formatCheck(checkDatabaseBytes(line("A") + line("B")), "/d/db.fil", "db.fil"),
            "db.fil: 2 records, sound\n");
}

TEST(FileCheck, ReportSaysWhereAndSumsUp) {
  std::string bytes = line("A") + "\r\n" + line("B") + "\x1A" + "tail";
  // Byte positions count from 0. Two record lines of equal length and the blank line's CR LF stand
  // before the mark, so it is at twice the length plus 2, and the "t" of "tail" is one further.
  // The full path leads the findings, the short name the summary.
  EXPECT_EQ(formatCheck(checkDatabaseBytes(bytes), "/d/wtools/db.fil", "db.fil"),
            "/d/wtools/db.fil:2: a line of nothing but blanks; it carries no record and a rewrite "
            "leaves it out\n"
            "/d/wtools/db.fil:4: 4 bytes stand behind the end mark (the Ctrl+Z at byte " +
                std::to_string(line("A").size() * 2 + 2) + "), the first not a Ctrl+Z at byte " +
                std::to_string(line("A").size() * 2 + 3) +
                "; no step reads them, so create, edit, delete and quit refuse the file\n"
                "db.fil: 2 records, 2 findings\n");
}

struct Checked {
  CheckAnswer answer;
  std::string output;
};

Checked check(FakeFileSystem& files) {
  std::string output;
  // Appends, so the output is whole even if it arrives in several pieces.
  CheckAnswer answer =
      checkDatabase(files, "/drive_c", [&](std::string_view text) { output += text; });
  return {answer, output};
}

TEST(FileCheck, CheckReadsTheDatabaseFileAndChangesNothing) {
  FakeFileSystem files;
  // The folder without the file is the state before the first record, which is no error: status 0,
  // and the check must not create the file.
  files.addFolder("/drive_c/wtools");
  Checked missing = check(files);
  EXPECT_EQ(missing.answer.exitStatus, 0);
  EXPECT_EQ(missing.output, "db.fil: not there yet; the first record created starts it\n");
  EXPECT_FALSE(files.hasFile("/drive_c/wtools/db.fil"));

  files.setFile("/drive_c/wtools/db.fil", line("A"));
  EXPECT_EQ(check(files).answer.exitStatus, 0);
  std::string damaged = line("A") + "\x1A" + line("B");
  files.setFile("/drive_c/wtools/db.fil", damaged);
  Checked answer = check(files);
  EXPECT_EQ(answer.answer.exitStatus, 1);
  EXPECT_NE(answer.output.find("/drive_c/wtools/db.fil:2: "), std::string::npos) << answer.output;
  EXPECT_EQ(files.contents("/drive_c/wtools/db.fil"), damaged);
  // Taken after three checks, so a handle left open by one of them would show here.
  EXPECT_EQ(files.openHandles(), 0u);

  // Here even the folder is missing. Unlike a missing file this is a failure, told on standard
  // error with status 1.
  FakeFileSystem noDrive;
  Checked none = check(noDrive);
  EXPECT_EQ(none.answer.exitStatus, 1);
  EXPECT_NE(none.answer.standardError.find("cannot read /drive_c/wtools/db.fil"),
            std::string::npos);
}

}  // namespace
}  // namespace vortim
