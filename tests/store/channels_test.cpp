/*
 * Checks the numbered channels through which records are read, written, copied and skipped, on a
 * fake file system. Most tests put their steps in a body given to stopMessage, which turns a
 * stopped run into its message and gives an empty text when nothing stopped. Reading follows one
 * pattern: open, read a record, ask for the end of the file, repeat, close. The calls that handle
 * many records at once are held against reading one by one, or against a separate reference
 * reader. Failures of the host and the disk are injected, and the tests then look at the message,
 * the bytes left in the file and the open handles.
 */
#include "store/channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_host.h"
#include "fakes/memory_blocks.h"
#include "fakes/record_fixtures.h"
#include "fakes/reference_item_reader.h"
#include "store/scratch.h"

namespace vortim {
namespace {

constexpr const char* kDb = "c:\\wtools\\db.fil";
// Where the fake drive keeps the file that the program knows as kDb. Tests set and read the
// content under this path and open the channel under the other.
constexpr const char* kDbHost = "/drive_c/wtools/db.fil";
constexpr const char* kScratch = "c:\\wtools\\ndb.fil";

// A record's line: seven quoted texts, the hours as a bare number, the phone quoted, then CR LF.
const std::string kExampleLine =
    "\"SMITHJ\",\"bob\",\"12 Elm St\",\"Springfiel\",\"IL\",\"sales\",\"xxx-xx-xxxx\",40,"
    "\"xxx-xxx-xxxx\"\r\n";
// The shortest line a record can give: eight empty quoted texts and a zero, 27 bytes with the line
// end. It still counts as a record, unlike a blank line.
const std::string kEmptyLine = "\"\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n";

// A machine whose report goes to standard output, so that it reads as one
// string, and that waits for no key.
struct Machine : FakeMachine {
  Machine() {
    streams.inputConsole = false;
    streams.outputConsole = false;
  }
  // The message of the report that ended `body`; "" when it did not stop.
  std::string stopMessage(const std::function<void()>& body) {
    if (!run(body)) return "";
    // The report starts with CR LF, so the message begins at offset 2 and runs up to " in module
    // ". In "\r\nDisk full in module" that marker is at 11, which leaves 9 characters, "Disk
    // full". Output of another form comes back whole behind a "?", so that the failing test shows
    // it.
    std::size_t in = streams.written.find(" in module ");
    return in == std::string::npos ? "?" + streams.written : streams.written.substr(2, in - 2);
  }
};

class ChannelsTest : public ::testing::Test {
 protected:
  Machine machine;
  FakeFileSystem& files = machine.files;
  PersonRecord& record = machine.record;
  // Makes a new front on each call. Open channels belong to the machine, so a channel opened
  // through one call can be read or closed through the next.
  StoppingChannels channels() { return machine.stoppingChannels(); }

  // Reads every record of the database file the way the flows do, each as
  // its line written again; the stop message, if any, goes to `stop`.
  std::vector<std::string> readAll(std::string* stop = nullptr) {
    std::vector<std::string> lines;
    std::string message = machine.stopMessage([&] {
      channels().openChannel(kDb, 3, ChannelMode::Input, kTestSite);
      // The read comes before the first question for the end, so an empty file stops with "Input
      // past end of file" instead of giving an empty list. Lines read before a stop are still
      // returned.
      do {
        channels().readRecordItems(InputChannel{3}, record, kTestSite);
        lines.push_back(recordLine(record));
      } while (!channels().atEndOfFile(InputChannel{3}, kTestSite));
      channels().closeChannel(3, kTestSite);
    });
    if (stop) *stop = message;
    return lines;
  }
};

TEST_F(ChannelsTest, WorkedExampleIsEightySixBytesAndReadsBackPadded) {
  PersonRecord example = exampleRecord();
  // The texts have 58 characters; 16 quotes, 8 commas, 2 digits and CR LF bring the line to 86.
  // Other tests build on this length.
  EXPECT_EQ(recordLine(example).size(), 86u);
  ASSERT_EQ(machine.stopMessage([&] {
    channels().openChannel(kDb, 1, ChannelMode::Append, kTestSite);
    channels().writeRecordLine(OutputChannel{1}, example, kTestSite);
    channels().closeChannel(1, kTestSite);
  }),
            "");
  EXPECT_EQ(files.contents(kDbHost), kExampleLine);

  std::string stop;
  EXPECT_EQ(readAll(&stop), std::vector{kExampleLine});
  EXPECT_EQ(stop, "");
  for (Field field : kTextFields) {
    EXPECT_EQ(fieldText(record, field), fieldText(example, field));
  }
  EXPECT_EQ(record.hoursWorked, 40);
  // The file holds "bob" without padding; reading fills the field up with blanks to its width of
  // 15.
  EXPECT_EQ(fieldText(record, Field::FirstName), "bob" + std::string(12, ' '));
}

TEST_F(ChannelsTest, LineFormatCases) {
  PersonRecord negative = exampleRecord();
  // A negative number is written with its sign and with no blank before it.
  negative.hoursWorked = -5;
  EXPECT_NE(recordLine(negative).find("\"xxx-xx-xxxx\",-5,\"xxx"), std::string::npos);

  PersonRecord blank{};
  for (Field field : kTextFields) storeField(blank, field, "");
  EXPECT_EQ(recordLine(blank), kEmptyLine);
  // Read back, it is one record of blank fields, and nothing is left.
  files.setFile(kDbHost, kEmptyLine);
  EXPECT_EQ(readAll(), std::vector{kEmptyLine});
  for (Field field : kTextFields) {
    EXPECT_EQ(fieldText(record, field), std::string(fieldWidth(field), ' '));
  }
  EXPECT_EQ(record.hoursWorked, 0);

  // A double quote would end its item early; the line keeps its nine items.
  PersonRecord quoted = exampleRecord();
  // Double quotes inside a text are written as single quotes, since the line format has no way to
  // escape them.
  storeField(quoted, Field::Address, "12 \"Elm\" St");
  EXPECT_NE(recordLine(quoted).find(",\"12 'Elm' St\","), std::string::npos);

  PersonRecord widest{};
  // Storing cuts each text to its field's width, 103 characters in all. With 16 quotes, 8 commas,
  // the 6 characters of -32768 and CR LF that gives 135, the longest line a record can make.
  for (Field field : kTextFields) storeField(widest, field, std::string(30, 'w'));
  widest.hoursWorked = -32768;
  EXPECT_EQ(recordLine(widest).size(), 135u);
}

// A Ctrl-Z stored in a text once ended the data in the middle of its line:
// the records behind it were lost to every later read, sort and copy.
TEST_F(ChannelsTest, ARecordWhoseTextHeldACtrlZLosesNoRecordBehindIt) {
  PersonRecord middle = exampleRecord();
  // The literal is split because a hex escape takes in all the hex digits that follow it, and "b"
  // is one.
  storeField(middle, Field::FirstName, std::string("b\x1A") + "b");
  ASSERT_EQ(machine.stopMessage([&] {
    channels().openChannel(kDb, 1, ChannelMode::Output, kTestSite);
    PersonRecord first = exampleRecord();
    storeField(first, Field::LastName, "NAME1");
    channels().writeRecordLine(OutputChannel{1}, first, kTestSite);
    channels().writeRecordLine(OutputChannel{1}, middle, kTestSite);
    PersonRecord third = exampleRecord();
    storeField(third, Field::LastName, "NAME3");
    channels().writeRecordLine(OutputChannel{1}, third, kTestSite);
    channels().closeChannel(1, kTestSite);
  }),
            "");
  std::string stop;
  std::vector<std::string> lines = readAll(&stop);
  EXPECT_EQ(stop, "");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], line(1));
  // The Ctrl-Z goes out as a blank, so the line stays whole and the third record can still be
  // reached.
  EXPECT_NE(lines[1].find(",\"b b\","), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], line(3));
}

TEST_F(ChannelsTest, LeadingBlanksAndCommasSurviveTrailingBlanksDoNot) {
  // Blanks at the front and the comma are part of the quoted text and come back as they were.
  // Blanks at the end cannot be told from the field's padding, so the writer drops them.
  PersonRecord written = exampleRecord();
  storeField(written, Field::Address, "  12 Elm St, apt 3");
  storeField(written, Field::FirstName, "bob  ");
  PersonRecord blank{};
  for (Field field : kTextFields) storeField(blank, field, "");
  ASSERT_EQ(machine.stopMessage([&] {
    channels().openChannel(kDb, 1, ChannelMode::Output, kTestSite);
    channels().writeRecordLine(OutputChannel{1}, written, kTestSite);
    channels().writeRecordLine(OutputChannel{1}, blank, kTestSite);
    channels().closeChannel(1, kTestSite);
  }),
            "");
  EXPECT_NE(files.contents(kDbHost).find(",\"bob\",\"  12 Elm St, apt 3\","), std::string::npos);

  std::vector<std::string> lines = readAll();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], recordLine(written));
  EXPECT_EQ(lines[1], kEmptyLine);
  // The blank record was read after the full one into the same record, so nothing of the earlier
  // address may be left.
  EXPECT_EQ(fieldText(record, Field::Address), std::string(30, ' '));
}

// Each file's content, the records read from it, and how the loop ended.
std::string lf(std::string crLf) {
  // The byte before the final LF is the CR: in "ab\r\n", size 4, the one at index 2 goes. The text
  // must end in CR LF.
  crLf.erase(crLf.size() - 2, 1);
  return crLf;
}

TEST(ChannelsReader, EdgeCasesOfTheData) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
    std::string stop;
  };
  // line(n) is the example record's line with NAME and the number as its last name.
  const std::string a = line(1), b = line(2);
  const std::string bNoEnd = b.substr(0, b.size() - 2);
  const std::string tenItems = a.substr(0, a.size() - 2) + ",\"EXTRA\"\r\n";
  // Eight items. Behind the tenth item of the line before, they make up a full record of nine.
  const std::string shortLine = "\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",8,\"9\"\r\n";
  // Records are counted out in items, not lines: a line end closes an item but not a record. So
  // ten items push the surplus one into the next record, and nine items may be spread over several
  // lines. Lines with nothing but blanks are passed over, and a Ctrl-Z outside quotes ends the
  // data.
  for (const Case& c : {
           Case{"line ends", a + b, {a, b}, ""},
           Case{"no line end at the end", a + bNoEnd, {a, b}, ""},
           Case{"Ctrl-Z behind the last line", a + "\x1A" + b, {a}, ""},
           Case{"Ctrl-Z without line end", bNoEnd + "\x1A\r\n", {b}, ""},
           Case{"empty file", "", {}, "Input past end of file"},
           Case{"Ctrl-Z only", "\x1A" + a, {}, "Input past end of file"},
           Case{"final empty line", a + "\r\n", {a}, ""},
           Case{"blank lines anywhere", "\r\n  \r\n" + a + "\n   \n\r\n" + b + "  ", {a, b}, ""},
           Case{"LF line ends", lf(a) + lf(b), {a, b}, ""},
           Case{"LF line ends, none at the end", lf(a) + bNoEnd, {a, b}, ""},
           Case{"LF ends unquoted and hours items",
                "A,b,c,d,e,f,g,1\np\n" + a,
                {"\"A\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",1,\"p\"\r\n", a},
                ""},
           Case{"fewer than nine items", a + "\"X\",\"Y\"\r\n", {a}, "Input past end of file"},
           Case{"ten items",
                tenItems + shortLine,
                {a, "\"EXTRA\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",8,\"9\"\r\n"},
                ""},
           Case{"items over several lines",
                "\"A\",\"B\"\r\n\"C\"\r\n\"D\",\"E\",\"F\",\"G\"\r\n1\r\n\"P\"\r\n",
                {"\"A\",\"B\",\"C\",\"D\",\"E\",\"F\",\"G\",1,\"P\"\r\n"},
                ""},
       }) {
    Machine machine;
    machine.files.setFile(kDbHost, c.content);
    std::vector<std::string> lines;
    std::string stop = machine.stopMessage([&] {
      StoppingChannels channels = machine.stoppingChannels();
      channels.openChannel(kDb, 3, ChannelMode::Input, kTestSite);
      do {
        channels.readRecordItems(InputChannel{3}, machine.record, kTestSite);
        lines.push_back(recordLine(machine.record));
      } while (!channels.atEndOfFile(InputChannel{3}, kTestSite));
      channels.closeChannel(3, kTestSite);
    });
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(stop, c.stop) << c.what;
    // Holds for the cases that stop as well: the end of the run closes the channel that the body
    // did not get to close.
    EXPECT_EQ(machine.files.openHandles(), 0u) << c.what;
  }
}

// Keeps the finding only if it is about hidden bytes; another kind of damage counts as none here.
std::optional<HiddenBytes> hiddenOf(const std::optional<FileDamage>& damage) {
  if (!damage || damage->kind != FileDamage::Kind::HiddenBytes) return std::nullopt;
  return damage->hidden;
}

TEST(ChannelsReader, BytesBehindACtrlZAreNotReadButFound) {
  struct Case {
    std::string content;
    std::optional<HiddenBytes> hidden;
  };
  // The first Ctrl-Z stands right behind the first line, so its offset is that line's length.
  const std::size_t mark = line(1).size();
  // Ctrl-Zs that run to the end of the file hide nothing. Otherwise firstHidden is the first byte
  // that is not a Ctrl-Z, while behindMark counts everything after the first mark. With two marks
  // before line(2), that is the length of the line plus one for the second mark.
  for (const Case& c : {
           Case{line(1), std::nullopt},
           Case{line(1) + "\x1A\x1A\x1A", std::nullopt},
           Case{line(1) + "\x1A" + std::string(3000, 'x'), HiddenBytes{mark, mark + 1, 3000}},
           Case{line(1) + "\x1A\x1A" + line(2), HiddenBytes{mark, mark + 2, line(2).size() + 1}},
       }) {
    Machine machine;
    machine.files.setFile(kDbHost, c.content);
    bool atEnd = false;
    std::optional<HiddenBytes> hidden;
    EXPECT_EQ(machine.stopMessage([&] {
      machine.stoppingChannels().openChannel(kDb, 3, ChannelMode::Input, kTestSite);
      machine.stoppingChannels().readRecordItems(InputChannel{3}, machine.record, kTestSite);
      atEnd = machine.stoppingChannels().atEndOfFile(InputChannel{3}, kTestSite);
      // Asked again at the end, the answer must stay the same.
      atEnd = atEnd && machine.stoppingChannels().atEndOfFile(InputChannel{3}, kTestSite);
      hidden = hiddenOf(machine.stoppingChannels().lookForDamage(InputChannel{3}, kTestSite));
      machine.stoppingChannels().closeChannel(3, kTestSite);
      // A look before anything is read, as the quit's, finds the same.
      machine.stoppingChannels().openChannel(kDb, 5, ChannelMode::Input, kTestSite);
      EXPECT_EQ(machine.stoppingChannels().lookForDamage(InputChannel{5}, kTestSite).has_value(),
                c.hidden.has_value());
      machine.stoppingChannels().closeChannel(5, kTestSite);
    }),
              "");
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(recordLine(machine.record), line(1));
    ASSERT_EQ(hidden.has_value(), c.hidden.has_value());
    if (hidden) {
      EXPECT_EQ(hidden->markOffset, c.hidden->markOffset);
      EXPECT_EQ(hidden->firstHidden, c.hidden->firstHidden);
      EXPECT_EQ(hidden->behindMark, c.hidden->behindMark);
    }
  }
}

// The look for hidden bytes before a pass finds what the reader finds when
// it reads the file to its end, wherever the mark falls among the blocks.
TEST(ChannelsReader, TheLookForHiddenBytesAgreesWithTheReader) {
  std::string many;
  // Stops within a line's length of the end of the first block, so that the marks added behind it
  // fall close to that boundary.
  for (int n = 0; many.size() < kChannelBlockSize - 40; ++n) many += line(n);
  for (const std::string& content : {
           std::string(),
           many,
           many + "\x1A",
           many + "\x1A\x1A" + line(1),
           many + std::string(200, '\x1A') + "x",
           many + "\x1A" + many,
           "\x1A" + std::string(kChannelBlockSize, '\x1A') + "y" + many,
           line(1) + "\x1A" + std::string(3 * kChannelBlockSize, 'z'),
       }) {
    MemoryBlocks blocks(content);
    ReferenceItemReader reader;
    // The reference reader has to go through the whole content before it can tell what lay behind
    // the mark. The channel's look is made right after the open, with nothing read.
    reader.skipToEnd(blocks);
    std::optional<HiddenBytes> expected = reader.hiddenBytes();
    Machine machine;
    machine.files.setFile(kDbHost, content);
    std::optional<HiddenBytes> hidden;
    EXPECT_EQ(machine.stopMessage([&] {
      machine.stoppingChannels().openChannel(kDb, 3, ChannelMode::Input, kTestSite);
      hidden = hiddenOf(machine.stoppingChannels().lookForDamage(InputChannel{3}, kTestSite));
      machine.stoppingChannels().closeChannel(3, kTestSite);
    }),
              "");
    ASSERT_EQ(hidden.has_value(), expected.has_value()) << content.size();
    if (hidden) {
      EXPECT_EQ(hidden->markOffset, expected->markOffset);
      EXPECT_EQ(hidden->firstHidden, expected->firstHidden);
      EXPECT_EQ(hidden->behindMark, expected->behindMark);
    }
  }
}

TEST(ChannelsReader, RecordsAcrossBlockBoundaries) {
  // Three blocks of content mean that the reader must refill its block in the middle of the file
  // more than once.
  Machine machine;
  std::string content;
  std::vector<std::string> expected;
  // Lines of changing lengths, so that some straddle a block's end.
  for (int n = 0; content.size() < 3 * kChannelBlockSize; ++n) {
    expected.push_back(line(n));
    content += expected.back();
  }
  machine.files.setFile(kDbHost, content);
  std::vector<std::string> lines;
  EXPECT_EQ(machine.stopMessage([&] {
    machine.stoppingChannels().openChannel(kDb, 3, ChannelMode::Input, kTestSite);
    do {
      machine.stoppingChannels().readRecordItems(InputChannel{3}, machine.record, kTestSite);
      lines.push_back(recordLine(machine.record));
    } while (!machine.stoppingChannels().atEndOfFile(InputChannel{3}, kTestSite));
  }),
            "");
  EXPECT_EQ(lines, expected);
}

// Files mostly in the writer's form with other lines among them: the
// channel reads the records the reader alone reads, and a copy of each
// (its last name in capitals) is the line the writer writes for it.
TEST(ChannelsReader, ReadsAsTheReaderAloneAndCopiesAsTheWriterWrites) {
  // Each entry leaves the writer's form in its own way: a blank before a comma; a name of 17
  // letters for a field of 15, with hours of 37.5; texts without quotes; eighteen items, so two
  // records, on one line; one record over two lines; LF ends with a blank line behind.
  const std::vector<std::string> odd = {
      "\"smith\" ,\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",12,\"g\"\r\n",
      "\"LONGNAMEOFSIXTEEN\",\"x\",\"y\",\"z\",\"CAL\",\"\",\"\",37.5,\"p\"\r\n",
      "jones,unquoted,\"q\",\"r\",\"s\",\"t\",\"u\",7,\"v\"\r\n",
      "\"ten\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\",\"TENTH\",\"\",\"\",\"\",\"\",\"\",\"\",1,"
      "\"\"\r\n",
      "\"two\",\"lines\",\"a\",\"b\",\"c\"\r\n\"d\",\"e\",3,\"f\"\n",
      "\"lf\",\"\",\"\",\"\",\"\",\"\",\"\",4,\"\"\n\r\n",
  };
  // Odd lines at the start, in the middle, and at many places around the
  // end of the first block, so that they straddle a refill.
  std::vector<std::size_t> places = {0, 1500};
  for (std::size_t n = 680; n < 740; n += 3) places.push_back(n);
  for (std::size_t where : places) {
    SCOPED_TRACE(where);
    std::string content;
    for (int n = 0; content.size() < 2 * kChannelBlockSize; ++n) {
      if (n == static_cast<int>(where)) {
        for (const std::string& l : odd) content += l;
      }
      PersonRecord record = exampleRecord();
      // Two names in three are in small letters, so the copy has to change them, and the third can
      // go through as it is.
      storeField(record, Field::LastName, (n % 3 ? "name" : "NAME") + std::to_string(n));
      // City names of 0 to 10 letters vary the line lengths, so that block ends fall at different
      // points of a line.
      storeField(record, Field::City, std::string(static_cast<std::size_t>(n % 11), 'c'));
      // Some lines as other tools end them, with LF alone.
      std::string l = recordLine(record);
      if (n % 4 == 1) l.erase(l.size() - 2, 1);
      content += l;
    }
    std::vector<std::string> expected;
    {
      MemoryBlocks blocks(content);
      ReferenceItemReader reader;
      PersonRecord record{};
      do {
        // The expected lines come from the reference reader: read a record, put its last name in
        // capitals, write it as a line. The channel's reading and its copying are both compared
        // with this one list.
        ASSERT_EQ(reader.readRecord(blocks, record), ReadFailure::None);
        upperCaseLastNameInPlace(record);
        expected.push_back(recordLine(record));
      } while (!reader.atEnd(blocks));
    }
    Machine machine;
    machine.files.setFile(kDbHost, content);
    std::vector<std::string> read;
    EXPECT_EQ(machine.stopMessage([&] {
      StoppingChannels channels = machine.stoppingChannels();
      channels.openChannel(kDb, 3, ChannelMode::Input, kTestSite);
      do {
        channels.readRecordItems(InputChannel{3}, machine.record, kTestSite);
        upperCaseLastNameInPlace(machine.record);
        read.push_back(recordLine(machine.record));
      } while (!channels.atEndOfFile(InputChannel{3}, kTestSite));
      channels.closeChannel(3, kTestSite);
      // A second pass over the same file, now copying. Channel 3 can be opened again because it
      // was closed just before.
      channels.openChannel(kDb, 3, ChannelMode::Input, kTestSite);
      channels.openChannel(kScratch, 4, ChannelMode::Output, kTestSite);
      // One call need not copy the whole file; it may end after any run of records, so it is
      // repeated until the end. With no name given there is no record to stop at.
      do {
        channels.copyRecords(InputChannel{3}, OutputChannel{4}, std::nullopt, machine.record,
                             nullptr, kTestSite, kTestSite);
      } while (!channels.atEndOfFile(InputChannel{3}, kTestSite));
      channels.closeChannel(3, kTestSite);
      channels.closeChannel(4, kTestSite);
    }),
              "");
    EXPECT_EQ(read, expected);
    std::string written;
    for (const std::string& l : expected) written += l;
    EXPECT_EQ(machine.files.contents("/drive_c/wtools/ndb.fil"), written);
  }
}

// Records copied many at a time give the file and the record that copying
// one by one gives, stop at the kept name (read, not copied), go many at a
// time again behind lines of another form, and write a block only as the
// last step of a call, with the one line that filled it.
TEST(ChannelsWriter, RecordsCopyManyAtATimeAsOneByOne) {
  const std::string keep = "KEEP ME";
  const std::vector<std::string> odd = {
      "\"smith\" ,\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",12,\"g\"\r\n",
      "\"LONGNAMEOFSIXTEEN\",\"x\",\"y\",\"z\",\"CAL\",\"\",\"\",37.5,\"p\"\n",
  };
  for (std::size_t where : {std::size_t{0}, std::size_t{900}, std::size_t{100000}}) {
    SCOPED_TRACE(where);
    std::string content;
    std::size_t oddLines = 0;
    for (int n = 0; content.size() < 3 * kChannelBlockSize; ++n) {
      // If the content is full before this count is reached, no odd line goes in and oddLines
      // stays 0, which the limit on calls below takes into account.
      if (n == static_cast<int>(where)) {
        for (const std::string& l : odd) content += l;
        oddLines = odd.size();
      }
      PersonRecord record = exampleRecord();
      // Puts the kept name at 5, 102, 199 and so on, and the same name in small letters at 3, 92,
      // 181 and so on. Whatever the comparison makes of the small letters, both ways of copying
      // must treat them alike.
      std::string name = n % 97 == 5 ? keep : n % 89 == 3 ? "keep me" : "name" + std::to_string(n);
      storeField(record, Field::LastName, name);
      storeField(record, Field::City, std::string(static_cast<std::size_t>(n % 11), 'c'));
      std::string l = recordLine(record);
      if (n % 7 == 2) l.erase(l.size() - 2, 1);
      content += l;
    }

    // One by one, as the flows copied every record.
    struct Copy {
      std::string file;
      std::vector<std::string> records;  // each line's record, after its copy
      std::vector<std::string> kept;
      std::size_t calls = 0;  // reads and copies asked for
    };
    // Runs the same copy on a fresh machine in either way, so that the two results differ only if
    // the calls do.
    auto copyAll = [&](bool manyAtATime) {
      Machine machine;
      machine.files.setFile(kDbHost, content);
      Copy copy;
      EXPECT_EQ(machine.stopMessage([&] {
        StoppingChannels channels = machine.stoppingChannels();
        PersonRecord& record = machine.record;
        channels.openChannel(kDb, 3, ChannelMode::Input, kTestSite);
        channels.openChannel(kScratch, 4, ChannelMode::Output, kTestSite);
        do {
          ++copy.calls;
          if (manyAtATime) {
            // Counts the block writes in the file system's log. Taking the count before and after
            // a call shows what that call wrote by itself.
            auto writes = [&] {
              return std::count(machine.files.calls.begin(), machine.files.calls.end(),
                                FileCall::Write);
            };
            auto before = writes();
            CopiedRecords copied = channels.copyRecords(InputChannel{3}, OutputChannel{4}, keep,
                                                        record, nullptr, kTestSite, kTestSite);
            auto written = writes() - before;
            EXPECT_LE(written, 1);
            // A call that writes a block may handle just the one line that filled it. If the write
            // then fails, no other line of the same call is in doubt.
            if (written == 1) {
              EXPECT_EQ(copied.count, 1u);
            }
            // Exactly one of the two holds: the call copied records, or it read the kept one and
            // copied nothing. So each call moves the loop forward.
            EXPECT_NE(copied.count > 0, copied.matchRead);
            if (copied.matchRead) {
              copy.kept.push_back(recordLine(record));
            } else {
              // The record shows just the last line of a run. A run of 5 adds 4 empty entries here
              // and the fifth below, which keeps the list in step with the one made one by one.
              copy.records.resize(copy.records.size() + copied.count - 1);
            }
            copy.records.push_back(recordLine(record));
            // In a do-while loop this goes to the condition, so the end of the file is still asked
            // for before the next call.
            continue;
          }
          channels.readRecordItems(InputChannel{3}, record, kTestSite);
          if (recordsMatch(keep, record)) {
            copy.kept.push_back(recordLine(record));
          } else {
            // copyRecords puts the last name in capitals by itself; one by one it has to be done
            // here, before the line is written.
            upperCaseLastNameInPlace(record);
            channels.writeRecordLine(OutputChannel{4}, record, kTestSite);
          }
          copy.records.push_back(recordLine(record));
        } while (!channels.atEndOfFile(InputChannel{3}, kTestSite));
        channels.closeChannel(3, kTestSite);
        channels.closeChannel(4, kTestSite);
      }),
                "");
      copy.file = machine.files.contents("/drive_c/wtools/ndb.fil");
      return copy;
    };
    Copy single = copyAll(false);
    Copy many = copyAll(true);
    EXPECT_EQ(many.file, single.file);
    EXPECT_EQ(many.kept, single.kept);
    EXPECT_GT(many.kept.size(), 10u);
    // Each kept record and each odd line ends a run and is a call of its
    // own, as is a line that fills a block; every other line goes in a run.
    EXPECT_EQ(single.calls, single.records.size());
    // Each odd or kept line costs one call for itself and one for the run behind it, hence the
    // factor of two. Block ends cost the same, with four allowed for content of a little over
    // three blocks, and one call is for the first run. With 2 odd and 12 kept lines the limit is 2
    // * 14 + 8 + 1 = 37.
    EXPECT_LE(many.calls, 2 * (oddLines + many.kept.size()) + 2 * 4 + 1);
    ASSERT_EQ(many.records.size(), single.records.size());
    // The record after a call is that after its last line.
    for (std::size_t i = 0; i < many.records.size(); ++i) {
      // An empty entry is a line inside a run, for which there is no record to compare.
      if (!many.records[i].empty()) {
        ASSERT_EQ(many.records[i], single.records[i]) << i;
      }
    }
  }
}

// Records passed over many at a time find the records, and fail at the
// record, that reading one by one finds and fails at, with as many records
// passed before each: in the writer's lines, lines ended by LF alone and
// lines of other forms alike.
TEST(ChannelsReader, RecordsSkipManyAtATimeAsOneByOne) {
  const std::string keep = "KEEP ME";
  // Forms that test the comparison of names as well as the reading: the kept name with its hours
  // in quotes, a longer name that starts with the kept one and is cut to the field, and the kept
  // name with a blank at its end, which equals the field's padding.
  const std::vector<std::string> odd = {
      "\"smith\" ,\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",12,\"g\"\r\n",
      "\"KEEP ME\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"12\",\"g\"\r\n",
      "\"KEEP MEANDMOREBEYOND\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",1,\"g\"\n",
      "\"KEEP ME \",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",2,\"g\"\n",
  };
  // The hours do not fit a 16-bit integer, so reading this record stops the run.
  const std::string overflow = "\"BAD\",\"\",\"\",\"\",\"\",\"\",\"\",99999,\"\"\r\n";
  for (std::size_t where : {std::size_t{0}, std::size_t{900}}) {
    for (bool failing : {false, true}) {
      SCOPED_TRACE(std::to_string(where) + (failing ? " failing" : ""));
      std::string content;
      for (int n = 0; content.size() < 3 * kChannelBlockSize; ++n) {
        if (n == static_cast<int>(where)) {
          for (const std::string& l : odd) content += l;
        }
        std::string name = n % 97 == 5   ? keep
                           : n % 89 == 3 ? "keep me"
                                         : "name" + std::to_string(n);
        std::string l = line(name, std::string(static_cast<std::size_t>(n % 11), 'c'));
        if (n % 7 == 2) l.erase(l.size() - 2, 1);
        content += l;
      }
      // A good line follows the bad one, so a scan that wrongly went on would show a higher count.
      if (failing) content += overflow + line("AFTER");
      struct Scan {
        std::vector<std::size_t> passedBefore;  // records passed before each match
        std::vector<std::string> matched;
        std::size_t passed = 0;
        std::string stop;
      };
      // The count and the matches are kept outside the body, so what was found before a stop is
      // still there to compare.
      auto scan = [&](bool manyAtATime) {
        Machine machine;
        machine.files.setFile(kDbHost, content);
        Scan result;
        result.stop = machine.stopMessage([&] {
          StoppingChannels channels = machine.stoppingChannels();
          channels.openChannel(kDb, 3, ChannelMode::Input, kTestSite);
          do {
            bool match = false;
            if (manyAtATime) {
              CopiedRecords skipped =
                  channels.skipRecords(InputChannel{3}, keep, machine.record, kTestSite);
              // As with copying, a call either passes records or has read a match, never both, so
              // the count before a match is exact.
              EXPECT_NE(skipped.count > 0, skipped.matchRead);
              result.passed += skipped.count;
              match = skipped.matchRead;
            } else {
              channels.readRecordItems(InputChannel{3}, machine.record, kTestSite);
              match = recordsMatch(keep, machine.record);
              if (!match) ++result.passed;
            }
            if (match) {
              // Noting how many records went before each match shows a record lost or counted
              // twice, even where the matched lines are the same.
              result.passedBefore.push_back(result.passed);
              result.matched.push_back(recordLine(machine.record));
            }
          } while (!channels.atEndOfFile(InputChannel{3}, kTestSite));
          channels.closeChannel(3, kTestSite);
        });
        return result;
      };
      Scan single = scan(false);
      Scan many = scan(true);
      EXPECT_EQ(many.passedBefore, single.passedBefore);
      EXPECT_EQ(many.matched, single.matched);
      EXPECT_EQ(many.passed, single.passed);
      EXPECT_EQ(many.stop, single.stop);
      // Makes sure that the one-by-one scan stops in the failing cases and in no other, so that
      // equal stop messages mean something.
      EXPECT_EQ(single.stop.empty(), !failing);
      EXPECT_GT(single.matched.size(), 10u);
    }
  }
}

TEST(ChannelsWriter, ACopyOfAChangedRecordIsWrittenAsItNowIs) {
  Machine machine;
  // Two equal lines, each changed in another way after it is read. What is written must come from
  // the record as it now stands, not from the bytes that were read.
  machine.files.setFile(kDbHost, kExampleLine + kExampleLine);
  EXPECT_EQ(machine.stopMessage([&] {
    StoppingChannels channels = machine.stoppingChannels();
    channels.openChannel(kDb, 3, ChannelMode::Input, kTestSite);
    channels.openChannel(kScratch, 4, ChannelMode::Output, kTestSite);
    channels.readRecordItems(InputChannel{3}, machine.record, kTestSite);
    storeField(machine.record, Field::City, "Boston");
    channels.writeRecordLine(OutputChannel{4}, machine.record, kTestSite);
    channels.readRecordItems(InputChannel{3}, machine.record, kTestSite);
    // The change is in the case of the letters alone. writeRecordLine leaves them small; capitals
    // are the business of the copying step.
    storeField(machine.record, Field::LastName, "smithj");  // not in capitals
    channels.writeRecordLine(OutputChannel{4}, machine.record, kTestSite);
    channels.closeChannel(4, kTestSite);
    channels.closeChannel(3, kTestSite);
  }),
            "");
  std::string boston = kExampleLine;
  boston.replace(boston.find("Springfiel"), 10, "Boston");
  std::string small = kExampleLine;
  // Position 1 is just behind the opening quote, and the name has six letters.
  small.replace(1, 6, "smithj");
  EXPECT_EQ(machine.files.contents("/drive_c/wtools/ndb.fil"), boston + small);
}

// The first item of a line, as it lands in lastName.
TEST(ChannelsReader, TextItems) {
  struct Case {
    std::string item;
    std::string text;
  };
  // Blanks and tabs around an item are dropped, those inside quotes are kept. NUL bytes vanish in
  // both forms, and a line end inside quotes belongs to the text. The cases with a NUL give their
  // length, since a plain literal would end there: quote, a, NUL, b, quote is 5.
  for (const Case& c : {
           Case{"\"  lead\"", "  lead"},
           Case{"\"a,b\"", "a,b"},
           Case{"  \"quoted\"   ", "quoted"},
           Case{std::string("\"a\0b\"", 5), "ab"},
           Case{"\"cr\r\nlf\"", "cr\r\nlf"},
           Case{"plain", "plain"},
           Case{"  plain  ", "plain"},
           Case{"\t\tplain", "plain"},
           Case{std::string("pl\0ain", 6), "plain"},
           Case{"a\"b", "a\"b"},
           Case{"\"" + std::string(40, 'L') + "\"", std::string(15, 'L')},
       }) {
    Machine machine;
    // The item under test comes first and eight fixed ones follow. Finding "p" in the last field
    // shows that the item ended where it should and shifted nothing behind it.
    machine.files.setFile(kDbHost, c.item + ",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",1,\"p\"\r\n");
    EXPECT_EQ(machine.stopMessage([&] {
      machine.stoppingChannels().openChannel(kDb, 3, ChannelMode::Input, kTestSite);
      machine.stoppingChannels().readRecordItems(InputChannel{3}, machine.record, kTestSite);
      EXPECT_TRUE(machine.stoppingChannels().atEndOfFile(InputChannel{3}, kTestSite));
    }),
              "")
        << c.item;
    EXPECT_EQ(trimTrailingBlanks(fieldText(machine.record, Field::LastName)), c.text) << c.item;
    EXPECT_EQ(trimTrailingBlanks(fieldText(machine.record, Field::Phone)), "p") << c.item;
  }
}

TEST(ChannelsReader, IntegerItems) {
  struct Case {
    std::string item;
    int hours;
    std::string stop;
  };
  // Halves round to the even neighbour, so 37.5 and 38.5 both give 38. The range is checked after
  // rounding: 32767.4 becomes 32767 and fits, -32768.6 becomes -32769 and does not. Hex is taken
  // as 16 bits, so &HFFFF is -1, and &O17 is 8 + 7 = 15. A number whose type sign does not suit it
  // is a type mismatch. The NUL literal is split so that the 2 is not read as part of the octal
  // escape.
  for (const Case& c : {
           Case{"37.5", 38, ""},
           Case{"38.5", 38, ""},
           Case{"", 0, ""},
           Case{"  ", 0, ""},
           Case{"12abc", 12, ""},
           Case{"-5", -5, ""},
           Case{"1E3", 1000, ""},
           Case{"&HFFFF", -1, ""},
           Case{"&O17", 15, ""},
           Case{"40!", 40, ""},
           Case{"32767.4", 32767, ""},
           Case{std::string("4\0"
                            "2",
                            3),
                42, ""},
           Case{"32768", 0, "Overflow"},
           Case{"-32768.6", 0, "Overflow"},
           Case{"&H10000", 0, "Overflow"},
           Case{"1E400", 0, "Overflow"},
           Case{"1.5%", 0, "Type mismatch"},
           Case{"40000%", 0, "Type mismatch"},
           Case{"2.5&", 0, "Type mismatch"},
       }) {
    Machine machine;
    machine.files.setFile(kDbHost,
                          "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"," + c.item + ",\"p\"\r\n");
    std::string stop = machine.stopMessage([&] {
      machine.stoppingChannels().openChannel(kDb, 3, ChannelMode::Input, kTestSite);
      machine.stoppingChannels().readRecordItems(InputChannel{3}, machine.record, kTestSite);
    });
    EXPECT_EQ(stop, c.stop) << c.item;
    // After a stop the record is not looked at; its content has no meaning for the test then.
    if (c.stop.empty()) {
      EXPECT_EQ(machine.record.hoursWorked, c.hours) << c.item;
      EXPECT_EQ(trimTrailingBlanks(fieldText(machine.record, Field::Phone)), "p") << c.item;
    }
  }
}

TEST_F(ChannelsTest, OutputCutsTheOldContentAndCloseWithoutWritesEmptiesTheFile) {
  files.setFile(kDbHost, line(1) + line(2));
  EXPECT_EQ(machine.stopMessage([&] {
    channels().openChannel(kDb, 22, ChannelMode::Output, kTestSite);
    // Not cut at the open: a reader still sees the old content.
    EXPECT_EQ(files.contents(kDbHost), line(1) + line(2));
    channels().closeChannel(22, kTestSite);
    // The cut comes with the close even though no line was written, so opening for Output and
    // closing is the way to empty a file.
    EXPECT_EQ(files.contents(kDbHost), "");
    // Much longer than the 86 bytes written next, so anything left of the old content would show
    // behind the new line.
    files.setFile(kDbHost, std::string(2000, 'o'));
    channels().openChannel(kDb, 22, ChannelMode::Output, kTestSite);
    channels().writeRecordLine(OutputChannel{22}, exampleRecord(), kTestSite);
    channels().closeChannel(22, kTestSite);
    // Closing a channel that is already closed, or a number that no channel can have, does
    // nothing. Reading or writing such a channel stops the run.
    channels().closeChannel(22, kTestSite);
    channels().closeChannel(300, kTestSite);
  }),
            "");
  EXPECT_EQ(files.contents(kDbHost), kExampleLine);
}

TEST_F(ChannelsTest, AppendWritesOverTheCtrlZsThatEndTheFileOnALineOfItsOwn) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string far = std::string(200, 'f');
  const std::string lineNoEnd = line(1).substr(0, line(1).size() - 2);
  // The new line starts at the run of Ctrl-Zs that ends the file. With 300 of them it covers 86
  // and leaves 214 behind it. An earlier Ctrl-Z followed by other bytes is not part of that run
  // and stays. If the last byte before the new line is not an LF, a line end is written first; a
  // lone CR is completed to CR LF, not doubled.
  for (const Case& c : {
           Case{line(1), line(1) + kExampleLine},
           Case{line(1) + "\x1A", line(1) + kExampleLine},
           Case{line(1) + std::string(300, '\x1A'),
                line(1) + kExampleLine + std::string(300 - 86, '\x1A')},
           Case{line(1) + "\x1A\x1A", line(1) + kExampleLine},
           Case{"", kExampleLine},
           // Bytes behind an earlier Ctrl-Z are left as they are.
           Case{"\x1A" + far, "\x1A" + far + "\r\n" + kExampleLine},
           Case{line(1) + "\x1A" + "abc\x1A", line(1) + "\x1A" + "abc\r\n" + kExampleLine},
           // A last line without its line end is ended first.
           Case{lineNoEnd, lineNoEnd + "\r\n" + kExampleLine},
           Case{lineNoEnd + "\x1A", lineNoEnd + "\r\n" + kExampleLine},
           Case{lineNoEnd + "\r", lineNoEnd + "\r\n" + kExampleLine},
           Case{lf(line(1)), lf(line(1)) + kExampleLine},
       }) {
    Machine fresh;
    fresh.files.setFile(kDbHost, c.before);
    EXPECT_EQ(fresh.stopMessage([&] {
      fresh.stoppingChannels().openChannel(kDb, 1, ChannelMode::Append, kTestSite);
      fresh.stoppingChannels().writeRecordLine(OutputChannel{1}, exampleRecord(), kTestSite);
      fresh.stoppingChannels().closeChannel(1, kTestSite);
    }),
              "");
    EXPECT_EQ(fresh.files.contents(kDbHost), c.after);
  }
}

TEST_F(ChannelsTest, CreatedFilesAreForTheOwnerOnlyExistingOnesKeepTheirMode) {
  files.setFile("/drive_c/wtools/ndb.fil", "", 0644);
  EXPECT_EQ(machine.stopMessage([&] {
    // Opening for Append creates the missing file even when nothing is written before the close.
    channels().openChannel(kDb, 1, ChannelMode::Append, kTestSite);
    channels().closeChannel(1, kTestSite);
    channels().openChannel(kScratch, 44, ChannelMode::Output, kTestSite);
    channels().closeChannel(44, kTestSite);
  }),
            "");
  EXPECT_TRUE(files.hasFile(kDbHost));
  // Read and write for the owner, nothing for others. The scratch file was there with 0644 and
  // keeps it, since its content is replaced but not its mode.
  EXPECT_EQ(files.mode(kDbHost), 0600u);
  EXPECT_EQ(files.mode("/drive_c/wtools/ndb.fil"), 0644u);
}

// A failure comes back to the caller, unreported: the flow that called the
// step stops the run with it. A read that fails in the middle of a copy ends
// the copy there, with nothing of the record it was reading put in.
TEST_F(ChannelsTest, AFailureIsHandedBackAndAFailedReadEndsTheCopy) {
  // The channels without the stopping front: their steps return a result that holds either a value
  // or the failure.
  Channels& raw = machine.channels();
  StepResult<> missing = raw.openInput("c:\\nofolder\\db.fil", InputChannel{3}, kTestSite);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error, ErrorNumber::PathNotFound);
  // The failure already carries the place of the step, so a caller can report it later without
  // knowing where it arose.
  EXPECT_EQ(missing.error().where, machine.stops().placeOf(kTestSite));
  EXPECT_NE(missing.error().cause.find("nofolder"), std::string::npos);

  // More than one block, the first ending inside the phone of a record.
  std::string many = std::string(15, '\n');
  for (int i = 0; i < 1000; ++i) many += kExampleLine;
  files.setFile(kDbHost, many);
  ASSERT_TRUE(raw.openInput(kDb, InputChannel{3}, kTestSite));
  ASSERT_TRUE(raw.openOutput(kScratch, OutputChannel{4}, kTestSite));
  // The first block is read, the second fails, so the failure comes while a record is half read.
  machine.faults.failCall(FileCall::Read, 2, EIO);
  std::optional<Failure> failure;
  // The limit keeps a failure that never comes from looping without end. There are 1000 records,
  // so 2000 calls are more than enough.
  for (int copies = 0; !failure && copies < 2000; ++copies) {
    StepResult<CopiedRecords> copied = raw.copyRecords(
        InputChannel{3}, OutputChannel{4}, std::nullopt, record, nullptr, kTestSite, kTestSite);
    if (!copied) failure = copied.error();
  }
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->cause.find("cannot read"), std::string::npos) << failure->cause;
  // Nothing was reported: that is left to the caller.
  EXPECT_EQ(machine.streams.written, "");
  // The output channel still works after the failed read, and its close writes the records copied
  // so far.
  ASSERT_TRUE(raw.closeChannel(OutputChannel{4}, kTestSite));
  std::string copied = files.contents("/drive_c/wtools/ndb.fil");
  EXPECT_GT(copied.size(), 0u);
  EXPECT_LT(copied.size(), 1000 * kExampleLine.size());
  // A whole number of lines: the record that was being read when the block failed left no part of
  // itself behind.
  EXPECT_EQ(copied.size() % kExampleLine.size(), 0u);
  EXPECT_TRUE(copied == many.substr(15, copied.size()));  // the lines as they stood
}

// A long file is handed to the disk every 8 MiB while it is written, so
// that the sync at its end waits for little; a short one never is.
TEST_F(ChannelsTest, ALongOutputGoesToTheDiskWhileItIsWritten) {
  // A little more than 20 MiB: 243855 lines of 86 bytes. Output passes 8 and 16 MiB but not 24,
  // which gives the two write-backs expected below. The short scratch file must add none.
  const std::size_t lines = (20u << 20) / kExampleLine.size() + 1;
  EXPECT_EQ(machine.stopMessage([&] {
    channels().openChannel("c:\\wtools\\long.fil", 22, ChannelMode::Output, kTestSite);
    for (std::size_t i = 0; i < lines; ++i) {
      channels().writeRecordLine(OutputChannel{22}, exampleRecord(), kTestSite);
    }
    channels().closeChannel(22, kTestSite);
    channels().openChannel(kScratch, 23, ChannelMode::Output, kTestSite);
    channels().writeRecordLine(OutputChannel{23}, exampleRecord(), kTestSite);
    channels().closeChannel(23, kTestSite);
  }),
            "");
  EXPECT_EQ(files.contents("/drive_c/wtools/long.fil").size(), lines * kExampleLine.size());
  EXPECT_EQ(files.writeBacksStarted, std::vector<std::string>(2, "/drive_c/wtools/long.fil"));
}

TEST_F(ChannelsTest, EveryEndOfTheRunWritesWhatIsPending) {
  // The old content shows whether the end of the run also finishes a channel that was opened for
  // Output and never written.
  files.setFile("/drive_c/wtools/ndb.fil", "old");
  EXPECT_EQ(machine.stopMessage([&] {
    channels().openChannel(kDb, 1, ChannelMode::Append, kTestSite);
    channels().writeRecordLine(OutputChannel{1}, exampleRecord(), kTestSite);
    channels().openChannel(kScratch, 44, ChannelMode::Output, kTestSite);
    // Stops the run with both channels open. The location is arbitrary, as stopMessage leaves it
    // out.
    machine.stops().stopWithError(ErrorNumber::FileNotFound, ErrorLocation{1, 2});
  }),
            "File not found");
  EXPECT_EQ(files.contents(kDbHost), kExampleLine);
  EXPECT_EQ(files.contents("/drive_c/wtools/ndb.fil"), "");
  EXPECT_EQ(files.openHandles(), 0u);

  // The same for a run that ends without an error: the pending line is written and nothing is
  // reported. run() is true here too, since the program ended itself.
  Machine normal;
  EXPECT_TRUE(normal.run([&] {
    normal.stoppingChannels().openChannel(kDb, 1, ChannelMode::Output, kTestSite);
    normal.stoppingChannels().writeRecordLine(OutputChannel{1}, exampleRecord(), kTestSite);
    normal.stops().endProgram();
  }));
  EXPECT_EQ(normal.files.contents(kDbHost), kExampleLine);
  EXPECT_EQ(normal.streams.written, "");
}

TEST(ChannelsErrors, Table) {
  using Body = std::function<void(StoppingChannels, PersonRecord&)>;
  struct Case {
    const char* what;
    Body body;
    std::string stop;
  };
  // These helpers return a step to be run later. They capture by value because their parameters
  // are gone by the time the body runs.
  auto open = [](const char* path, int number, ChannelMode mode) -> Body {
    return [=](StoppingChannels c, PersonRecord&) { c.openChannel(path, number, mode, kTestSite); };
  };
  auto read = [](int number) -> Body {
    return [=](StoppingChannels c, PersonRecord& r) {
      c.readRecordItems(InputChannel{number}, r, kTestSite);
    };
  };
  auto write = [](int number) -> Body {
    return [=](StoppingChannels c, PersonRecord& r) {
      c.writeRecordLine(OutputChannel{number}, r, kTestSite);
    };
  };
  auto atEnd = [](int number) -> Body {
    return
        [=](StoppingChannels c, PersonRecord&) { c.atEndOfFile(InputChannel{number}, kTestSite); };
  };
  // Joins two steps. If the first stops the run the second is never reached, so a case whose first
  // step fails for another reason shows the wrong message.
  auto then = [](Body first, Body second) -> Body {
    return [=](StoppingChannels c, PersonRecord& r) {
      first(c, r);
      second(c, r);
    };
  };
  // The kind of misuse decides the message. Numbers 0 and 256 are bad file numbers, but -1 is an
  // illegal call. Reading an Output channel counts as reading past the end, while asking an Append
  // channel for its end is a wrong mode. A path that is open for writing cannot be opened for
  // writing again under another number.
  for (const Case& c : {
           Case{"missing file", open("c:\\wtools\\none.fil", 3, ChannelMode::Input),
                "File not found"},
           Case{"missing folder, Input", open("c:\\gone\\db.fil", 3, ChannelMode::Input),
                "Path not found"},
           Case{"missing folder, Output", open("c:\\gone\\db.fil", 3, ChannelMode::Output),
                "Path not found"},
           Case{"missing folder, Append", open("c:\\gone\\db.fil", 3, ChannelMode::Append),
                "Path not found"},
           Case{"a file where a folder should be",
                open("c:\\wtools\\db.fil\\x", 3, ChannelMode::Append), "Path not found"},
           Case{"a folder where the file should be", open("c:\\wtools", 3, ChannelMode::Output),
                "Path/File access error"},
           Case{"read-only file for Append", open("c:\\wtools\\ro.fil", 3, ChannelMode::Append),
                "Path/File access error"},
           Case{"other drive", open("d:\\wtools\\db.fil", 3, ChannelMode::Input),
                "Device unavailable"},
           Case{"number 0", open(kDb, 0, ChannelMode::Input), "Bad file name or number"},
           Case{"number 256", open(kDb, 256, ChannelMode::Input), "Bad file name or number"},
           Case{"number -1", open(kDb, -1, ChannelMode::Input), "Illegal function call"},
           Case{"empty file", then(open("c:\\wtools\\empty.fil", 3, ChannelMode::Input), read(3)),
                "Input past end of file"},
           Case{"channel already open",
                then(open(kDb, 3, ChannelMode::Input), open(kScratch, 3, ChannelMode::Input)),
                "File already open"},
           Case{"same path for Output while open for Append",
                then(open(kScratch, 4, ChannelMode::Append),
                     open(kScratch, 44, ChannelMode::Output)),
                "File already open"},
           Case{"same path twice for Append",
                then(open(kDb, 1, ChannelMode::Append), open(kDb, 2, ChannelMode::Append)),
                "File already open"},
           Case{"reading an Output channel", then(open(kDb, 22, ChannelMode::Output), read(22)),
                "Input past end of file"},
           Case{"end of an Append channel", then(open(kDb, 1, ChannelMode::Append), atEnd(1)),
                "Bad file mode"},
           Case{"writing an Input channel", then(open(kDb, 3, ChannelMode::Input), write(3)),
                "Bad file mode"},
           Case{"reading a closed channel", read(3), "Bad file name or number"},
           Case{"writing a closed channel", write(1), "Bad file name or number"},
           Case{"end of a closed channel", atEnd(300), "Bad file name or number"},
       }) {
    Machine machine;
    machine.files.setFile(kDbHost, line(1));
    machine.files.setFile("/drive_c/wtools/empty.fil", "");
    // Mode 0444 makes the file read-only, for the case that tries to append to it.
    machine.files.setFile("/drive_c/wtools/ro.fil", "", 0444);
    EXPECT_EQ(machine.stopMessage([&] { c.body(machine.stoppingChannels(), machine.record); }),
              c.stop)
        << c.what;
    EXPECT_EQ(machine.files.openHandles(), 0u) << c.what;
  }
}

// The table refuses a path that is opened twice for writing; two readers of one file do not
// disturb each other and are let in.
TEST(ChannelsErrors, InputOpensOfTheSameFileAreFine) {
  Machine machine;
  machine.files.setFile(kDbHost, line(1));
  EXPECT_EQ(machine.stopMessage([&] {
    machine.stoppingChannels().openChannel(kDb, 3, ChannelMode::Input, kTestSite);
    machine.stoppingChannels().openChannel(kDb, 33, ChannelMode::Input, kTestSite);
    machine.stoppingChannels().readRecordItems(InputChannel{33}, machine.record, kTestSite);
  }),
            "");
}

// Host failures, injected at the step named, and the message they give.
TEST(ChannelsErrors, HostFailuresAreSortedIntoTheTable) {
  // Names the step that fails, not the call. The two Create steps need a file that is not there
  // yet, the others one that is.
  enum Step { OpenInput, OpenOutput, OpenAppend, CreateOutput, CreateAppend, ReadBlock, Write };
  struct Case {
    Step step;
    int error;
    std::string stop;
  };
  // The same error can give different messages, depending on the mode. EMFILE is "File not found"
  // for Input, "Too many files" for Output and "Path/File access error" for Append. A change to
  // the sorting of errors has to keep the modes apart.
  for (const Case& c : {
           Case{OpenInput, ENOENT, "File not found"},
           Case{OpenInput, EACCES, "Path/File access error"},
           Case{OpenInput, EMFILE, "File not found"},
           Case{OpenInput, ETXTBSY, "Permission denied"},
           Case{OpenInput, EAGAIN, "Permission denied"},
           Case{OpenInput, ENOTDIR, "Path not found"},
           Case{OpenInput, ENXIO, "Device unavailable"},
           Case{OpenInput, ENOMEDIUM, "Disk not ready"},
           Case{OpenInput, EIO, "Device I/O error"},
           Case{OpenInput, ELOOP, "Path/File access error"},
           Case{OpenInput, EXDEV, "Path/File access error"},
           Case{OpenOutput, EMFILE, "Too many files"},
           Case{OpenOutput, EROFS, "Permission denied"},
           Case{OpenOutput, EPERM, "Path/File access error"},
           Case{OpenOutput, ELOOP, "Path/File access error"},
           Case{OpenAppend, EMFILE, "Path/File access error"},
           Case{OpenAppend, EISDIR, "Path/File access error"},
           Case{CreateOutput, ENOSPC, "Too many files"},
           Case{CreateOutput, EACCES, "Path/File access error"},
           Case{CreateOutput, EMFILE, "Too many files"},
           Case{CreateAppend, ENOSPC, "Too many files"},
           Case{CreateAppend, EROFS, "Permission denied"},
           Case{CreateAppend, EMFILE, "Path/File access error"},
           Case{ReadBlock, EIO, "Device I/O error"},
           Case{ReadBlock, EINVAL, "Device I/O error"},
           Case{Write, ENOSPC, "Disk full"},
           Case{Write, EDQUOT, "Disk full"},
           Case{Write, EFBIG, "Disk full"},
           Case{Write, EIO, "Device I/O error"},
       }) {
    Machine machine;
    FakeFileSystem& files = machine.files;
    bool missing = c.step == CreateOutput || c.step == CreateAppend;
    // Leaving the file out sends the open on to create it, which is the call that is to fail.
    if (!missing) files.setFile(kDbHost, line(1));
    FileCall call = c.step == ReadBlock ? FileCall::Read
                    : c.step == Write   ? FileCall::Write
                    : missing           ? FileCall::CreateEmpty
                                        : FileCall::OpenExisting;
    // Makes the first call of that kind fail, so the kind of call and the presence of the file
    // together pick the step.
    machine.faults.failCall(call, 1, c.error);
    ChannelMode mode = c.step == OpenInput || c.step == ReadBlock       ? ChannelMode::Input
                       : c.step == OpenAppend || c.step == CreateAppend ? ChannelMode::Append
                                                                        : ChannelMode::Output;
    std::string stop = machine.stopMessage([&] {
      machine.stoppingChannels().openChannel(kDb, 1, mode, kTestSite);
      if (mode == ChannelMode::Input)
        machine.stoppingChannels().readRecordItems(InputChannel{1}, machine.record, kTestSite);
      if (c.step == Write)
        machine.stoppingChannels().writeRecordLine(OutputChannel{1}, machine.record, kTestSite);
      // One line does not fill a block, so in the Write cases it is still pending here and the
      // failing write comes with the close.
      machine.stoppingChannels().closeChannel(1, kTestSite);
    });
    EXPECT_EQ(stop, c.stop) << c.step << " errno " << c.error;
    EXPECT_EQ(files.openHandles(), 0u);
  }
}

// After a block write that the disk does not take whole the file ends as it
// did before that block: on whole lines, with no part of a new one.
TEST(ChannelsDiskFull, AppendLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    std::string before;
    int lines;
  };
  for (const Case& c : {
           Case{"one line, written at the close", line(1) + line(2), 1},
           Case{"a block fills", line(1), 10},
           Case{"over a Ctrl-Z",
                line(1) + "\x1A"
                          "tail",
                1},
           Case{"new file", "", 3},
       }) {
    Machine machine;
    if (!c.before.empty()) machine.files.setFile(kDbHost, c.before);
    // Leaves room for 40 more bytes. A line needs 86, so the disk takes the write only in part and
    // the channel has to cut that part off again.
    machine.files.diskCapacity = c.before.size() + 40;
    EXPECT_EQ(machine.stopMessage([&] {
      machine.stoppingChannels().openChannel(kDb, 1, ChannelMode::Append, kTestSite);
      for (int n = 0; n < c.lines; ++n)
        machine.stoppingChannels().writeRecordLine(OutputChannel{1}, exampleRecord(), kTestSite);
      machine.stoppingChannels().closeChannel(1, kTestSite);
    }),
              "Disk full")
        << c.what;
    // Compares the whole content, including the bytes behind a Ctrl-Z. For the new file this means
    // that it ends up empty.
    EXPECT_EQ(machine.files.contents(kDbHost), c.before) << c.what;
    EXPECT_EQ(machine.files.openHandles(), 0u) << c.what;
  }
}

TEST(ChannelsDiskFull, LaterBlocksCutBackToTheLastWholeLine) {
  for (ChannelMode mode : {ChannelMode::Output, ChannelMode::Append}) {
    Machine machine;
    machine.files.setFile(kDbHost, "");
    // The first block is taken, the second only in part.
    machine.faults.shortWrite(2, 100);
    // Enough lines for about three blocks, so the failing second write comes well before the loop
    // would end by itself.
    const std::size_t lines = 3 * kChannelBlockSize / kExampleLine.size();
    std::string written;
    EXPECT_EQ(machine.stopMessage([&] {
      machine.stoppingChannels().openChannel(kDb, 1, mode, kTestSite);
      for (std::size_t n = 0; n < lines; ++n) {
        machine.stoppingChannels().writeRecordLine(OutputChannel{1}, exampleRecord(), kTestSite);
        // Grows only after a write has returned, so its size shows how far the loop got before the
        // run stopped.
        written += kExampleLine;
      }
      machine.stoppingChannels().closeChannel(1, kTestSite);
    }),
              "Disk full");
    // One block went to disk; only the whole lines among it stay, and the
    // run stopped at the second block.
    std::size_t wholeLines = kChannelBlockSize / kExampleLine.size();
    // If lines filled a block exactly, there would be no broken line to cut and the next check
    // would prove nothing. To show the sum with a block of 1000 bytes: 11 lines take 946, and the
    // 54 bytes of the twelfth are cut off.
    ASSERT_NE(kChannelBlockSize % kExampleLine.size(), 0u);
    EXPECT_EQ(machine.files.contents(kDbHost), written.substr(0, wholeLines * kExampleLine.size()));
    // The stop came with the second block's write, not at the close: fewer lines were taken than
    // two blocks and one line would hold.
    EXPECT_LT(written.size(), 2 * kChannelBlockSize + kExampleLine.size());
  }
}

TEST(ChannelsDiskFull, TheEndOfRunCloseReportsOnceAndClosesEverything) {
  Machine machine;
  machine.files.setFile(kDbHost, line(1));
  // Room for 10 bytes more, so neither of the two pending lines fits and both channels fail when
  // the run closes them.
  machine.files.diskCapacity = line(1).size() + 10;
  EXPECT_TRUE(machine.run([&] {
    machine.stoppingChannels().openChannel(kDb, 1, ChannelMode::Append, kTestSite);
    machine.stoppingChannels().openChannel(kScratch, 4, ChannelMode::Append, kTestSite);
    machine.stoppingChannels().writeRecordLine(OutputChannel{1}, exampleRecord(), kTestSite);
    machine.stoppingChannels().writeRecordLine(OutputChannel{4}, exampleRecord(), kTestSite);
    // Both closes happen here, in the end of the run. The first failure is reported; the second
    // must not add another report or keep its file from being closed.
    machine.stops().endProgram();
  }));
  // The place of the end-of-run close, outside any flow: once, whole.
  EXPECT_EQ(machine.streams.written, "\r\nDisk full in module VORTIM4  at address 1003:01CE\r\n");
  EXPECT_EQ(machine.files.contents(kDbHost), line(1));
  EXPECT_EQ(machine.files.openHandles(), 0u);
}

}  // namespace
}  // namespace vortim
