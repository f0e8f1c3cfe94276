/*
 * Runs export and import against an in-memory file system and compares exit status, messages and
 * database bytes with exact expected values. Most tests build a drive holding one database, call
 * exportOf or importOf on it, and then look at the drive again to see what changed. The round-trip
 * tests join the two: the CSV from one drive becomes the input of a second, empty one. Import
 * failures must leave the old database in place, so those tests also look for leftover files or
 * wrap the drive in one that fails a chosen call. The last tests take the CSV reader and the text
 * conversion on their own.
 */
#include "shell/exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fakes/fake_files.h"
#include "fakes/faulty_files.h"
#include "fakes/forwarding_files.h"
#include "fakes/record_fixtures.h"
#include "shell/exchange_format.h"
#include "store/writer_form.h"

namespace vortim {
namespace {

constexpr const char* kDrive = "/drive_c";
constexpr const char* kDatabase = "/drive_c/wtools/db.fil";
// Import compares the first line with this text exactly, case included, and a CSV export begins
// with it even when there are no records. A row's fields follow the same order.
const std::string kHeader = "last_name,first_name,address,city,state,dept,ssn,hours,phone\r\n";
// This line is 86 bytes long with its CR LF. The damage messages further down count from zero, so
// whatever is put behind it begins at byte 86; a change to this text changes those numbers too.
const std::string kWorkedExample =
    "\"SMITHJ\",\"bob\",\"12 Elm St\",\"Springfiel\",\"IL\",\"sales\",\"xxx-xx-xxxx\",40,"
    "\"xxx-xxx-xxxx\"\r\n";

// Keeps what went to the output apart from the answer, so that a test can show that a refused
// export wrote nothing at all.
struct Exported {
  ExchangeAnswer answer;
  std::string output;
};

Exported exportOf(FakeFileSystem& files, ExportFormat format) {
  Exported exported;
  // The export may hand over its text in several pieces. They are appended in order, so the tests
  // compare the whole output and don't depend on where one piece ends.
  exported.answer =
      exportRecords(files, kDrive, format, [&](std::string_view text) { exported.output += text; });
  return exported;
}

// Takes the general FileSystem, not the fake one, so that tests can pass a wrapper that counts or
// fails calls. The name in.csv is just the label that the messages carry; the bytes come from the
// open stream.
ExchangeAnswer importOf(FileSystem& files, const std::string& csv) {
  std::FILE* input = std::tmpfile();
  std::fwrite(csv.data(), 1, csv.size(), input);
  // Writing leaves the position at the end of the stream. Without the rewind the import would read
  // no bytes and refuse the header of every test.
  std::rewind(input);
  ExchangeAnswer answer = importRecords(files, kDrive, input, "in.csv");
  std::fclose(input);
  return answer;
}

// A drive as the first run leaves it: an empty database.
FakeFileSystem driveWith(const std::string& database) {
  FakeFileSystem files;
  files.addFolder("/drive_c/wtools");
  files.setFile(kDatabase, database, 0600);
  return files;
}

// Export, then import into a fresh drive: the same database, byte for byte.
void expectRoundTrip(const std::string& database, const char* what) {
  // Two separate drives are used so that the result can come from the CSV alone. The second starts
  // empty, which also keeps the import from refusing the last names as already present.
  FakeFileSystem from = driveWith(database);
  Exported csv = exportOf(from, ExportFormat::Csv);
  ASSERT_EQ(csv.answer.exitStatus, 0) << what << csv.answer.standardError;
  FakeFileSystem to = driveWith("");
  ExchangeAnswer imported = importOf(to, csv.output);
  ASSERT_EQ(imported.exitStatus, 0) << what << imported.standardError;
  EXPECT_EQ(to.contents(kDatabase), database) << what;
  // The database must be the only file left: a temporary file that outlived the replacement would
  // show up here.
  EXPECT_EQ(to.filePaths(), std::vector<std::string>{kDatabase}) << what;
}

TEST(Export, WritesTheRecordsAsCsvAndAsJsonLines) {
  // The last line from another tool: a quote inside an unquoted item.
  const std::string database =
      kWorkedExample +
      recordLineOf("O,NEIL", "\x82lodie", "  1, Main", "a\tb", "", "\x01", "\x7F\x8A", -5, "\xDB") +
      "O\"NEIL\\,\"\",\"\",\"\",\"\",\"\",\"\",1,\"\"\r\n";
  FakeFileSystem files = driveWith(database);
  Exported csv = exportOf(files, ExportFormat::Csv);
  EXPECT_EQ(csv.answer.exitStatus, 0);
  EXPECT_EQ(csv.output,
            kHeader +
                "SMITHJ,bob,12 Elm St,Springfiel,IL,sales,xxx-xx-xxxx,40,xxx-xxx-xxxx\r\n"
                "\"O,NEIL\",\xC3\xA9lodie,\"  1, Main\",a\tb,,\xE2\x98\xBA,"
                "\xE2\x8C\x82\xC3\xA8,-5,\xE2\x96\x88\r\n"
                "\"O\"\"NEIL\\\",,,,,,,1,\r\n");
  Exported json = exportOf(files, ExportFormat::Json);
  EXPECT_EQ(json.answer.exitStatus, 0);
  EXPECT_EQ(json.output,
            "{\"last_name\":\"SMITHJ\",\"first_name\":\"bob\",\"address\":\"12 Elm St\",\"city\":"
            "\"Springfiel\",\"state\":\"IL\",\"dept\":\"sales\",\"ssn\":\"xxx-xx-xxxx\",\"hours\":"
            "40,\"phone\":\"xxx-xxx-xxxx\"}\n"
            "{\"last_name\":\"O,NEIL\",\"first_name\":\"\xC3\xA9lodie\",\"address\":\"  1, "
            "Main\",\"city\":\"a\\u0009b\",\"state\":\"\",\"dept\":\"\xE2\x98\xBA\","
            "\"ssn\":\"\xE2\x8C\x82\xC3\xA8\",\"hours\":-5,\"phone\":\"\xE2\x96\x88\"}\n"
            "{\"last_name\":\"O\\\"NEIL\\\\\",\"first_name\":\"\",\"address\":\"\",\"city\":\"\","
            "\"state\":\"\",\"dept\":\"\",\"ssn\":\"\",\"hours\":1,\"phone\":\"\"}\n");
  // An export only reads, so the stored bytes must be the same after both formats have run.
  EXPECT_EQ(files.contents(kDatabase), database);
}

// Covers sizes at both ends. A city of 40 characters must not be cut, and rows far larger than the
// small one before them must come out complete and in order. With no database file the export
// still succeeds, giving the header alone as CSV and nothing as JSON, and must not create the
// file.
TEST(Export, TextsKeptWholeGoOutWholeAndAMissingDatabaseHasNoRecords) {
  std::string longCity(40, 'c');
  FakeFileSystem files = driveWith(recordLineOf("LONG", "", "", longCity, "", "", "", 1, ""));
  EXPECT_EQ(exportOf(files, ExportFormat::Csv).output,
            kHeader + "LONG,,," + longCity + ",,,,1,\r\n");

  // Rows larger than the block the export fills, behind a small one.
  std::string huge(200000, '\x82');
  FakeFileSystem large =
      driveWith(kWorkedExample + recordLineOf("HUGE", "", huge, "", "", "", "", 1, "") +
                recordLineOf("HUGER", "", "", "", "", "", "", 2, huge + huge));
  std::string utf8;
  // Each stored byte 0x82 takes two bytes in UTF-8, so the 200,000 byte address grows to 400,000
  // bytes and the phone of the last record to 800,000. Space reckoned from the stored length would
  // be too small.
  for (std::size_t i = 0; i < huge.size(); ++i) utf8 += "\xC3\xA9";
  EXPECT_EQ(exportOf(large, ExportFormat::Csv).output,
            kHeader + "SMITHJ,bob,12 Elm St,Springfiel,IL,sales,xxx-xx-xxxx,40,xxx-xxx-xxxx\r\n" +
                "HUGE,," + utf8 + ",,,,,1,\r\nHUGER,,,,,,,2," + utf8 + utf8 + "\r\n");

  FakeFileSystem empty;
  empty.addFolder("/drive_c/wtools");
  Exported none = exportOf(empty, ExportFormat::Csv);
  EXPECT_EQ((std::pair{none.answer.exitStatus, none.output}), (std::pair{0, kHeader}));
  EXPECT_EQ(exportOf(empty, ExportFormat::Json).output, "");
  EXPECT_FALSE(empty.hasFile(kDatabase));
}

// Fields are looked at and copied several bytes at a time: a comma, an
// accent or a blank at every place of texts of every length of a field.
TEST(Export, EveryPlaceOfAByteThatNeedsCareIsSeenAtEveryLength) {
  std::string lines;
  std::string expected = kHeader;
  for (std::size_t length = 1; length <= 30; ++length) {
    // Lengths 1 to 30 with each position and three special bytes give 465 * 3 = 1395 rows, all
    // exported in one go. A mistake at the edge of a multi-byte step therefore shows as a
    // difference in the one long comparison.
    for (std::size_t at = 0; at < length; ++at) {
      for (char special : {',', '\x82', ' '}) {
        std::string text(length, 'a');
        text[at] = special;
        lines += recordLineOf("N", "", text, "", "", "", "", 1, "");
        std::string field = text;
        if (special == ',') field = "\"" + text + "\"";
        if (special == '\x82') field.replace(at, 1, "\xC3\xA9");
        // Only a blank in the last place is lost, since trailing blanks are not part of the
        // exported text. Leading and inner blanks stay and need no quotes. At length 1 the blank
        // is the whole text, so the field comes out empty.
        if (special == ' ' && at == length - 1) field.pop_back();
        expected += "N,," + field + ",,,,,1,\r\n";
      }
    }
  }
  FakeFileSystem files = driveWith(lines);
  EXPECT_EQ(exportOf(files, ExportFormat::Csv).output, expected);
}

// A row of a line in the writer's form is put together from the line's
// bytes, a record's from its texts: the two must be the same for every byte
// such a text can hold, at every place of every length of every field, with
// the other fields empty or full (which moves the field in the line), and
// whichever line end the line has.
TEST(Export, ARowFromTheLineIsTheRowFromItsRecord) {
  struct Case {
    Field field;
    std::size_t length;
    std::size_t at;
    char byte;
    bool othersFull;
  };
  // The cases come in two sets. The first puts each byte from 0x20 up at each place of a full
  // address, the other fields being full for even bytes and empty for odd ones. The second takes
  // just five telling bytes, but goes through each text field, length and place, with the others
  // both empty and full.
  std::vector<Case> cases;
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    for (std::size_t at = 0; at < fieldWidth(Field::Address); ++at) {
      cases.push_back(
          {Field::Address, fieldWidth(Field::Address), at, static_cast<char>(byte), byte % 2 == 0});
    }
  }
  for (bool othersFull : {false, true}) {
    for (Field field : kTextFields) {
      for (std::size_t length = 1; length <= fieldWidth(field); ++length) {
        for (std::size_t at = 0; at < length; ++at) {
          for (char byte : {',', '\\', '\x80', '\xFF', 'a'}) {
            cases.push_back({field, length, at, byte, othersFull});
          }
        }
      }
    }
  }
  constexpr int kHours[] = {0, 40, -5, -32768};
  std::vector<char> fromLine(1024);
  std::vector<char> fromRecord(1024);
  std::size_t n = 0;
  for (const Case& c : cases) {
    // These cases are left out of the comparison: a stored text cannot hold a double quote, and
    // the writer drops a blank at the end, so the line would not hold the text the case describes.
    // The byte 0x7F is skipped as well.
    if (c.byte == '"' || c.byte == '\x7F' || (c.byte == ' ' && c.at == c.length - 1)) continue;
    std::array<std::string, 8> texts;
    for (Field other : kTextFields) {
      texts[static_cast<std::size_t>(other)] =
          std::string(c.othersFull ? fieldWidth(other) : 0, 'x');
    }
    std::string& text = texts[static_cast<std::size_t>(c.field)];
    text = std::string(c.length, 'a');
    text[c.at] = c.byte;
    std::string line = recordLineOf(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                                    texts[6], kHours[n % 4], texts[7]);
    // Lines that other tools end with LF alone are in the form too.
    if (n++ % 3 == 0) line.erase(line.size() - 2, 1);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    WriterFormLine look = lookAtWriterFormLine(bytes);
    // Both readers must accept the full line, line end included. Otherwise the comparison below
    // could pass on two texts that were cut short in the same way.
    ASSERT_EQ(look.length, line.size()) << line;
    RecordTexts inLine;
    textsOfWriterFormLine(bytes.data(), look, inLine);
    PersonRecord record{};
    ASSERT_EQ(readWriterFormLine(bytes, record), line.size()) << line;
    RecordTexts ofRecord = recordTexts(record);
    // An empty line here shows that these texts come from the record. If they pointed back to the
    // stored line, both rows would be made the same way and the comparison would prove nothing.
    ASSERT_TRUE(ofRecord.line.empty());
    for (auto put : {putCsvRow, putJsonLine}) {
      // The rows go into separate buffers, and only the bytes reported as written are compared,
      // because both buffers still hold the ends of longer rows from earlier cases.
      PutRow a = put(inLine, fromLine);
      PutRow b = put(ofRecord, fromRecord);
      ASSERT_EQ(std::string_view(fromLine.data(), a.written),
                std::string_view(fromRecord.data(), b.written))
          << line;
    }
  }
}

TEST(Export, ADamagedOrBrokenDatabaseIsRefusedWithNothingWritten) {
  struct Case {
    const char* what;
    std::string database;
    std::string words;
  };
  // The three kinds are found at different points: bytes behind the end mark, a mark at the very
  // start, and a second record with too few items. In the last case the first record is good, yet
  // neither it nor the header may reach the output.
  const Case cases[] = {
      {"bytes behind the end mark", kWorkedExample + "\x1A" + kWorkedExample,
       "vortim: The database file db.fil is damaged: behind its end mark, the Ctrl+Z at byte 86, "
       "stand 86 more bytes that no step would read or keep. Nothing was changed"},
      {"a UTF-8 export", "\xEF\xBB\xBF" + kWorkedExample,
       "vortim: The database file db.fil is damaged: it begins with a UTF-8 byte-order mark, so"},
      {"a record that does not read", kWorkedExample + "\"B\",\"x\"\r\n",
       "vortim: the record of db.fil that begins at byte 86 does not read (\"Input past end of "
       "file\")"},
  };
  for (const Case& c : cases) {
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Json}) {
      FakeFileSystem files = driveWith(c.database);
      Exported exported = exportOf(files, format);
      EXPECT_EQ(exported.answer.exitStatus, 1) << c.what;
      EXPECT_EQ(exported.output, "") << c.what;
      // The start of the message names the damage and the end says what it means for the export.
      // What stands between them is left open, so its wording may change.
      EXPECT_TRUE(exported.answer.standardError.starts_with(c.words) &&
                  exported.answer.standardError.ends_with("; nothing was exported\n"))
          << c.what << "\n"
          << exported.answer.standardError;
      EXPECT_EQ(files.contents(kDatabase), c.database) << c.what;
    }
  }
}

TEST(RoundTrip, GivesTheDatabaseByteForByte) {
  expectRoundTrip(kWorkedExample, "the worked example");
  expectRoundTrip("", "an empty database");

  // Every byte that a stored text can hold: all but NUL (never read), CR
  // and LF (written as blanks), Ctrl-Z (the end mark) and the double quote.
  std::string bytes;
  // Of the 255 bytes from 1 to 0xFF four are left out, which leaves 251. Cut into addresses of 30
  // they fill nine records, the last with 11 bytes, and the hours run from -4 to 4.
  for (int byte = 1; byte <= 0xFF; ++byte) {
    if (byte != '\r' && byte != '\n' && byte != 0x1A && byte != '"') {
      bytes += static_cast<char>(byte);
    }
  }
  std::string database;
  for (std::size_t at = 0, n = 0; at < bytes.size(); at += 30, ++n) {
    std::string address = bytes.substr(at, 30);
    if (address.back() == ' ') address.back() = '.';  // the writer drops trailing blanks
    database += recordLineOf("N" + std::to_string(n), address.substr(0, 15), address, "", "", "",
                             "", static_cast<int>(n) - 4, "");
  }
  expectRoundTrip(database, "every byte a text can hold");

  std::string many;
  // Last names must differ, because an import refuses a name it has already met. The hours stay
  // within 16 bits: the lowest is 0 - 9000 = -9000 at i = 0, the highest 32767 at i = 32767, which
  // is no multiple of 3.
  for (int i = 0; i < 100000; ++i) {
    many += recordLineOf("P" + std::to_string(i), "Bob", "12 Elm St", "City", "IL", "sales",
                         "123-45-6789", i % 32768 - (i % 3 ? 0 : 9000), "555-123-4567");
  }
  expectRoundTrip(many, "100,000 records");
}

TEST(Import, AddsTheRowsAsCreateWouldWriteThem) {
  // Behind a last line without its line end, and over the Ctrl-Zs that end the file.
  std::string old = kWorkedExample.substr(0, kWorkedExample.size() - 2);
  FakeFileSystem files = driveWith(old + "\x1A");
  // One input mixes a byte-order mark, quoted and bare fields, and rows ended by CR LF, LF and CR.
  // Last names are trimmed and put in capitals, while the leading blanks of an address stay. Hours
  // are read as numbers: 37.5 is rounded to 38, &H10 is 16 and an empty field is 0.
  ExchangeAnswer answer = importOf(
      files, "\xEF\xBB\xBF" + kHeader + "  jones k ,\"Ann\",\"  2, Oak\",x,y,z,1,37.5,\r\n" +
                 "ray,,,,,,,&H10,\"\xE2\x98\xBA\xC3\xA9\"\n" + "lee,,,,,,,,\r");
  EXPECT_EQ(answer.exitStatus, 0) << answer.standardError;
  EXPECT_EQ(answer.standardOutput, "3 records added to db.fil\n");
  // The old last line first gets the line end it lacked, or the first new record would run on from
  // it. The Ctrl+Z is gone, since records written behind it would be out of reach.
  EXPECT_EQ(files.contents(kDatabase),
            old + "\r\n" + recordLineOf("JONES K", "Ann", "  2, Oak", "x", "y", "z", "1", 38, "") +
                recordLineOf("RAY", "", "", "", "", "", "", 16, "\x01\x82") +
                recordLineOf("LEE", "", "", "", "", "", "", 0, ""));
  // The import replaces the file by a new one, so the permissions of the old file have to be
  // carried over.
  EXPECT_EQ(files.mode(kDatabase), 0600u);
}

TEST(Import, RefusesTheWholeFileAndSaysEveryBadRow) {
  const std::string database = kWorkedExample;
  const std::string good = "GOOD,,,,,,,1,\r\n";
  struct Case {
    std::string rows;  // behind the header
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"  ,a,,,,,,1,\r\n", {"in.csv:2: the last name is empty"}},
      {"smithj,,,,,,,1,\r\n", {"in.csv:2: the last name smithj is in the database already"}},
      {good + "good,,,,,,,1,\r\n", {"in.csv:3: the last name good is on line 2 already"}},
      {",,,,,,,1,\r\n" + good + "x,1234567890123456,,,,,,1,\r\n",
       {"in.csv:2: the last name is empty",
        "in.csv:4: the first name is 16 characters, more than the 15 its field holds"}},
      {"ABCDEFGHIJKLMNOP,,,,,,,1,\r\n",
       {"in.csv:2: the last name is 16 characters, more than the 15 its field holds"}},
      {"a,,,,\xE2\x82\xAC,,,1,\r\n",
       {"in.csv:2: the state holds U+20AC, which code page 437 lacks"}},
      {"a,,\"x\"\"y\",,,,,1,\r\n",
       {"in.csv:2: the address holds a double quote, which a stored text cannot hold"}},
      {"a,,,,,,,1,\x1A\r\n", {"in.csv:2: the phone holds a Ctrl+Z (U+001A), the end-of-file mark"}},
      {"a,,,,,,,1,\xE2\x86\x92\r\n",
       {"in.csv:2: the phone holds a Ctrl+Z (U+2192), the end-of-file mark"}},
      {"a,\"x\r\ny\",,,,,,1,\r\nb,,,\"\n\",,,,1,\r\n",
       {"in.csv:2: the first name holds a line end (U+000D)",
        "in.csv:4: the city holds a line end (U+000A)"}},
      {"a,\xFF,,,,,,1,\r\n", {"in.csv:2: the first name is not UTF-8"}},
      {"a,,,,,,,forty,\r\nb,,,,,,,4 0x,\r\n",
       {"in.csv:2: the hours forty are not a number", "in.csv:3: the hours 4 0x are not a number"}},
      {"a,,,,,,,32767.5,\r\nb,,,,,,,1.5%,\r\nc,,,,,,,1E39,\r\n",
       {"in.csv:2: the hours 32767.5 do not fit in -32768 to 32767",
        "in.csv:3: the hours 1.5% are not a number",
        "in.csv:4: the hours 1E39 do not fit in -32768 to 32767"}},
      {"a,,,,,,,1\r\nb,,,,,,,1,,\r\n\r\n",
       {"in.csv:2: a row of 8 fields, not 9", "in.csv:3: a row of 10 fields, not 9",
        "in.csv:4: an empty line, not a row"}},
      {"a,\"x\"y,,,,,,1,\r\nb,\"open,,,,,,1,\r\n",
       {"in.csv:2: text stands behind the closing quote of a field",
        "in.csv:3: a quoted field has no closing quote"}},
  };
  for (const Case& c : cases) {
    FakeFileSystem files = driveWith(database);
    ExchangeAnswer answer = importOf(files, kHeader + good.substr(0, 0) + c.rows);
    // Each bad row gives one reason, in the order of the input, and the closing line counts them.
    // Comparing the full text also shows that good rows in between are not blamed.
    std::string expected;
    for (const std::string& reason : c.reasons) expected += reason + "\n";
    expected += "vortim: in.csv: " + std::to_string(c.reasons.size()) +
                (c.reasons.size() == 1 ? " row" : " rows") +
                " refused; nothing was added to db.fil\n";
    EXPECT_EQ(answer.exitStatus, 1) << c.rows;
    EXPECT_EQ(answer.standardError, expected) << c.rows;
    EXPECT_EQ(answer.standardOutput, "") << c.rows;
    EXPECT_EQ(files.contents(kDatabase), database) << c.rows;
    EXPECT_EQ(files.filePaths(), std::vector<std::string>{kDatabase}) << c.rows;
    // A refusal leaves the import early, and the handles it had opened by then must be closed on
    // that way out too.
    EXPECT_EQ(files.openHandles(), 0u) << c.rows;
  }
}

TEST(Import, RefusesAWrongHeaderAndADamagedDatabase) {
  // Three wrong headers: no input at all, too few columns, and the right columns with the first in
  // capitals. The 9 is the length of last_name, which the capitals replace.
  for (const std::string& csv : {std::string(), std::string("last_name,first_name\r\nA,B\r\n"),
                                 "LAST_NAME" + kHeader.substr(9)}) {
    FakeFileSystem files = driveWith(kWorkedExample);
    ExchangeAnswer answer = importOf(files, csv);
    EXPECT_EQ(answer.exitStatus, 1);
    EXPECT_TRUE(answer.standardError.starts_with(
        "in.csv:1: the first line is not the header last_name,first_name,address,city,state,dept,"
        "ssn,hours,phone\n"))
        << answer.standardError;
    EXPECT_EQ(files.contents(kDatabase), kWorkedExample);
  }
  std::string damaged = kWorkedExample + "\x1A" + "x";
  FakeFileSystem files = driveWith(damaged);
  // The input is good here, so the refusal can only come from the database, and it must come
  // before anything is replaced.
  ExchangeAnswer answer = importOf(files, kHeader + "NEW,,,,,,,1,\r\n");
  EXPECT_EQ(answer.exitStatus, 1);
  EXPECT_TRUE(answer.standardError.starts_with("vortim: The database file db.fil is damaged"))
      << answer.standardError;
  EXPECT_TRUE(answer.standardError.ends_with("; nothing was added\n")) << answer.standardError;
  EXPECT_EQ(files.contents(kDatabase), damaged);
}

// What is looked at for damage, read and (by an import) copied is one open
// file, not whatever its name stands for at each step.
TEST(Exchange, OpensTheDatabaseOnce) {
  struct CountedOpens final : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    HostResult<FileHandle> openExisting(const std::string& hostPath, FileAccess access) override {
      // Only opens of the database path are counted, so other files that an import may open do not
      // disturb the number. The call is passed on either way, and export and import work as usual.
      if (hostPath == kDatabase) ++opens;
      return ForwardingFileSystem::openExisting(hostPath, access);
    }
    int opens = 0;
  };
  FakeFileSystem files = driveWith(kWorkedExample);
  CountedOpens counted(files);
  ExchangeAnswer exported =
      exportRecords(counted, kDrive, ExportFormat::Csv, [](std::string_view) {});
  EXPECT_EQ((std::pair{exported.exitStatus, counted.opens}), (std::pair{0, 1}));
  counted.opens = 0;
  ExchangeAnswer imported = importOf(counted, kHeader + "NEW,,,,,,,1,\r\n");
  EXPECT_EQ((std::pair{imported.exitStatus, counted.opens}), (std::pair{0, 1}))
      << imported.standardError;
  EXPECT_EQ(files.contents(kDatabase),
            kWorkedExample + recordLineOf("NEW", "", "", "", "", "", "", 1, ""));
}

TEST(Import, AFailedReplacementLeavesTheDatabaseAsItWas) {
  // These are the steps up to and including the rename. Until that has succeeded the old file is
  // still the database, so a failure at any of them must leave its bytes alone and no temporary
  // file behind.
  for (FileCall call :
       {FileCall::CreateTemporary, FileCall::Write, FileCall::Sync, FileCall::Rename}) {
    FakeFileSystem files = driveWith(kWorkedExample);
    FaultyFileSystem faulty(files);
    faulty.failCall(call, 1, EIO);
    ExchangeAnswer answer = importOf(faulty, kHeader + "NEW,,,,,,,1,\r\n");
    EXPECT_EQ(answer.exitStatus, 1) << static_cast<int>(call);
    EXPECT_NE(answer.standardError.find("nothing was added"), std::string::npos)
        << answer.standardError;
    EXPECT_EQ(answer.standardOutput, "");
    EXPECT_EQ(files.contents(kDatabase), kWorkedExample);
    EXPECT_EQ(files.filePaths(), std::vector<std::string>{kDatabase});
  }
  // Renamed into place, but the folder not synced: said so, not as done.
  FakeFileSystem files = driveWith(kWorkedExample);
  FaultyFileSystem faulty(files);
  // Here the new file already has its name, so "nothing was added" would be untrue. The import
  // still ends with status 1 and reports no success, because the rename might not outlast a power
  // cut.
  faulty.failCall(FileCall::SyncFolder, 1, EIO);
  ExchangeAnswer answer = importOf(faulty, kHeader + "NEW,,,,,,,1,\r\n");
  EXPECT_EQ(answer.exitStatus, 1);
  EXPECT_EQ(answer.standardOutput, "");
  EXPECT_NE(answer.standardError.find("is in place, but its folder could not be synced"),
            std::string::npos)
      << answer.standardError;
}

TEST(CsvRows, ReadsRfc4180WithAnyLineEnd) {
  CsvRows rows;
  rows.feed("a,\"b,\"\"c\"\"\r\nd\",e\r\n\"\",x\ny\rlast");
  // The last row has no line end, so the reader cannot know it is complete until finish says that
  // no more input comes.
  rows.finish();
  std::vector<std::pair<std::uint64_t, std::vector<std::string>>> seen;
  while (std::optional<CsvRows::Row> row = rows.next()) {
    EXPECT_EQ(row->fault, "");
    seen.push_back({row->line, row->fields});
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::vector<std::string>>>{
                      {1, {"a", "b,\"c\"\r\nd", "e"}}, {3, {"", "x"}}, {4, {"y"}}, {5, {"last"}}}));
  // Fed a byte at a time, the same.
  CsvRows bytewise;
  std::string text = "a,\"b\r\n\"\r\nc\r";
  for (char c : text) bytewise.feed(std::string_view(&c, 1));
  bytewise.finish();
  EXPECT_EQ(bytewise.next()->fields, (std::vector<std::string>{"a", "b\r\n"}));
  std::optional<CsvRows::Row> second = bytewise.next();
  ASSERT_TRUE(second);
  EXPECT_EQ((std::pair{second->line, second->fields}),
            (std::pair{std::uint64_t{3}, std::vector<std::string>{"c"}}));
  EXPECT_FALSE(bytewise.next());
}

TEST(ExchangeText, EveryStoredByteGoesOutAndBack) {
  for (int byte = 1; byte <= 0xFF; ++byte) {
    std::string stored(1, static_cast<char>(byte));
    ImportedText back = importedText(exportedText(stored));
    // The same four bytes that the round trip leaves out: export can write them, but import has to
    // refuse them, as they would end a line, the file or a quoted item.
    bool storable = byte != '\r' && byte != '\n' && byte != 0x1A && byte != '"';
    EXPECT_EQ(back.refusal.empty(), storable) << byte;
    if (storable) {
      EXPECT_EQ(back.bytes, stored) << byte;
    }
  }
  // The characters the line editor lets an operator type show as symbols.
  EXPECT_EQ(exportedText("\x01\x04\x7F"), "\xE2\x98\xBA\xE2\x99\xA6\xE2\x8C\x82");
  EXPECT_EQ(exportedText("\x1B[2J"), "\x1B[2J");
  // Keyboards send these for the same glyphs.
  EXPECT_EQ(importedText("\xCE\xBC").bytes, "\xE6");
}

}  // namespace
}  // namespace vortim
