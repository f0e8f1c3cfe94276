#include "store/record_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fakes/memory_blocks.h"
#include "fakes/reader_trace.h"
#include "fakes/record_fixtures.h"
#include "fakes/reference_item_reader.h"
#include "store/item_reader.h"

namespace vortim {
namespace {

// What a flow's loop makes of `blocks`: each record read, as its line
// written again, and the failure that ended the loop.
struct Reading {
  std::vector<std::string> lines;
  ReadFailure failure = ReadFailure::None;
  bool operator==(const Reading&) const = default;
};

template <typename Reader = ReferenceItemReader>
Reading readAll(BlockSource& blocks) {
  Reader reader;
  PersonRecord record{};
  Reading reading;
  do {
    reading.failure = reader.readRecord(blocks, record);
    if (reading.failure != ReadFailure::None) break;
    reading.lines.push_back(recordLine(record));
  } while (!reader.atEnd(blocks));
  return reading;
}

// However few bytes each block brings, the records are the same (an item or
// its CR LF split between blocks included); the reader always offers room
// for a whole block.
TEST(ReferenceItemReader, ReadsTheSameWhateverTheBlocksHold) {
  std::string many;
  for (int n = 0; n < 30; ++n) many += line(n);
  const std::string a = line(1);
  for (const std::string& content : std::vector<std::string>{
           many,
           many + "\x1A" + many,
           a + "\"X\",\"Y\"\r\n",
           a + "\r\n",
           "\"A\",\"B\"\r\n\"C\"\r\n\"D\",\"E\",\"F\",\"G\"\r\n1\r\n\"P\"\r\n",
           "  plain , \"q\"  ,\t\tx\n\r y,\"\",\"\",\"\",1E3 ,p\r\n",
           a.substr(0, a.size() - 2),
           std::string("\"a\0b\",b,c,d,e,f,g,4\0\n\r2,p", 25),
           "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",40000%,\"p\"\r\n",
       }) {
    MemoryBlocks whole(content);
    Reading expected = readAll(whole);
    for (std::size_t most : {1u, 2u, 3u, 85u, 86u, 511u}) {
      MemoryBlocks pieces(content, most);
      EXPECT_EQ(readAll(pieces), expected) << most << " bytes a block: " << content;
      EXPECT_TRUE(std::all_of(pieces.spaces.begin(), pieces.spaces.end(),
                              [](std::size_t size) { return size == kBlockSize; }));
      // The record reader, writer's lines and others alike.
      MemoryBlocks again(content, most);
      EXPECT_EQ(readAll<RecordReader>(again), expected) << most << " bytes a block: " << content;
    }
  }
}

TEST(ReferenceItemReader, ReadsALargeFileBlockByBlock) {
  std::string content;
  for (int n = 0; n < 2000; ++n) content += line(n);
  MemoryBlocks blocks(content);
  Reading reading = readAll(blocks);
  ASSERT_EQ(reading.lines.size(), 2000u);
  EXPECT_EQ(reading.lines[1999], line(1999));
  EXPECT_EQ(reading.failure, ReadFailure::None);
  // Every block full, then the one that finds the physical end.
  EXPECT_EQ(blocks.spaces.size(), (content.size() + kBlockSize - 1) / kBlockSize + 1);
}

TEST(ReferenceItemReader, NeverAsksForMoreOnceTheDataHasEnded) {
  struct Case {
    const char* what;
    std::string content;
    std::size_t requests;
  };
  for (const Case& c : {
           // Behind the mark the reader looks once, to the physical end.
           Case{"Ctrl-Z", line(1) + "\x1A" + std::string(3000, 'x'), 8},
           Case{"Ctrl-Z at the end", line(1) + "\x1A", 2},
           Case{"physical end", line(1), 2},
           Case{"empty", "", 1},
       }) {
    MemoryBlocks blocks(c.content);
    ReferenceItemReader reader;
    PersonRecord record{};
    if (!c.content.empty()) {
      EXPECT_EQ(reader.readRecord(blocks, record), ReadFailure::None) << c.what;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(reader.atEnd(blocks)) << c.what;
      EXPECT_EQ(reader.readRecord(blocks, record), ReadFailure::PastEnd) << c.what;
    }
    EXPECT_EQ(blocks.spaces.size(), c.requests) << c.what;
  }
}

// Where a pass's copies go, kept, and whether every piece stood as it is.
class KeptSink final : public LineSink {
 public:
  std::size_t room() override { return kReadBlockSize - bytes.size() % kReadBlockSize; }
  void put(std::span<const std::uint8_t> piece, bool asTheyStand) override {
    bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    allAsTheyStand = allAsTheyStand && asTheyStand;
  }
  std::string bytes;
  bool allAsTheyStand = true;
};

// The lines of other tools that a file may hold: each goes to the item
// reader, and each kind has its own way to meet the end of a block.
std::vector<std::string> otherToolsFiles() {
  static constexpr char kZeroBytes[] =
      "a\0b,\"c\0\",d,e,f,g,h,4\0"
      "0,p\r\n";
  const std::string seven = "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",";
  const std::string a = line(1);
  const std::string quoted =
      "\"SMITH\",\"b\",\"12 Elm St\",\"City\",\"IL\",\"x\",\"1\",\"40\",\"p\"\r\n";
  const std::string other = "\"other\" ,\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",40,\"p\"\r\n";
  std::vector<std::string> files = {
      "",
      "\r\n \r\n",
      "\x1A" + a,
      a + "\x1A",
      a + "\x1A\x1A" + a,
      seven + "40,\"p\x1Aq\"\r\n" + a,                      // Ctrl-Z inside a quote
      seven + "40,\"p" + std::string(1, '\0') + "q\"\r\n",  // zero bytes dropped
      std::string(kZeroBytes, sizeof kZeroBytes - 1),
      seven + "40,\"p\"\r" + a,  // CR without LF
      "a\rb,c\r\r\nd,e,f,g,h,40,p\r\n",
      " \t a , \"b\" ,\tc\t, d ,e\t \t, f,g , 40 , p \r\n",
      seven + "\"40\",\"p\"\r\n" + seven + "\"-5\",\"p\"\r\n" + seven + "\"4x\",\"p\"\r\n",
      seven + "1e3,\"p\"\r\n" + seven + "&H10,\"p\"\r\n" + seven + "37.5,\"p\"\r\n",
      // Decimal hours with a point and zeros, and their near neighbours.
      seven + "40.0,p\r\n" + seven + "\"-32768.00\",p\r\n" + seven + "-0.0,p\r\n" + seven +
          "40.,p\r\n" + seven + "\"40.\",p\r\n" + seven + "40.05,p\r\n" + seven + ".0,p\r\n" +
          seven + "0.0.0,p\r\n" + seven + "-.0,p\r\n" + seven + "\"1.0%\",p\r\n" + seven +
          "40.0!,p\r\n" + seven + "40.0E1,p\r\n" + seven + "32767.0,p\r\n" + a,
      seven + "32768.0,p\r\n" + a,
      seven + "1.0%,p\r\n" + a,
      seven + "40000,\"p\"\r\n" + a,  // overflow
      seven + "1.5%,\"p\"\r\n" + a,   // type mismatch
      seven + "\"\",\"p\"\r\n" + seven + ",\"p\"\r\n" + seven + "12abc ,\"p\"\r\n",
      "\"" + std::string(40, 'L') + "\",\"b\",\"" + std::string(200, 'c') +
          "   \",\"d\",\"e\",\"f\",\"g\",1,\"" + std::string(13, 'p') + "\"\r\n" +
          a,                      // over-long texts kept whole
      a.substr(0, a.size() - 2),  // no line end at the last line
      seven + "40,p",
      seven + "40",
      a + quoted + a + a + quoted + quoted + a + a.substr(0, a.size() - 2) + "\n" + quoted,
      a + "\"A\",\"B\"\r\n\"C\"\r\n\"D\",\"E\",\"F\",\"G\"\r\n1\r\n\"P\"\r\n" + a,
      a + seven + "40,\"p\",\"ten\"\r\n" + a,  // a tenth item begins the next record
      "\"unclosed,\"b\"\r\n" + a,
      // Runs of other tools' lines that end at a kept name, a failure, the
      // end of data and the end mark.
      other + other + other + quoted + other,
      other + other + other + seven + "40000,\"p\"\r\n" + other,
      other + other + seven + "1.5%,\"p\"\r\n",
      other + other + seven + "40",
      other + other + "\x1A" + other,
      other + other + "\x1A\x1A",
  };
  // Items cut by the end of the record reader's block, at every byte of a
  // few lines: quoted texts, long and short, the hours in quotes, blanks.
  std::string filler;
  while (filler.size() < kReadBlockSize - 400) filler += quoted;
  const std::string edge = "\"EDGE\",\"" + std::string(70, 'f') +
                           "\", \"c\" ,d,\"e\",\"f\",\"g\" , \"40\" ," + std::string(1, '\0') +
                           "\"p\"\r\n";
  for (std::size_t shift = 0; shift < 400; shift += 3) {
    files.push_back(filler + std::string(shift, ' ') + edge + edge + edge + a + quoted);
  }
  // The writer's lines, and other lines among them, across the block's end.
  std::string writerLines;
  while (writerLines.size() < kReadBlockSize - 200) writerLines += a;
  for (std::size_t shift = 0; shift < 200; shift += 7) {
    files.push_back(writerLines + std::string(shift, ' ') + quoted + a + edge + a + "\x1A" +
                    std::string(shift, 'h'));
  }
  return files;
}

// The record reader reads every file as the plain item reader does, however
// the source hands out its bytes, and copies what it reads as the plain
// reader's records written anew.
TEST(RecordReader, ReadsAsThePlainItemReader) {
  for (const std::string& content : otherToolsFiles()) {
    MemoryBlocks plainBlocks(content);
    ReferenceItemReader plain;
    const ReaderTrace expected = traceOf(plain, plainBlocks);
    std::string expectedCopy;
    bool expectedAsTheyStand = true;
    {
      MemoryBlocks blocks(content);
      ReferenceItemReader reader;
      PersonRecord record{};
      while (!reader.atEnd(blocks) && reader.readRecord(blocks, record) == ReadFailure::None) {
        upperCaseLastNameInPlace(record);
        std::string written = recordLine(record);
        expectedAsTheyStand =
            expectedAsTheyStand &&
            copiesAsItStands(
                std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
        expectedCopy += written;
      }
    }
    // The plain reader's texts of each record, and how far it passes over
    // records up to the first with a name.
    std::vector<std::string> plainTexts;
    {
      MemoryBlocks blocks(content);
      ReferenceItemReader reader;
      PersonRecord record{};
      while (!reader.atEnd(blocks) && reader.readRecord(blocks, record) == ReadFailure::None) {
        std::string dump;
        for (Field field : kTextFields) dump += recordText(record, field) + '|';
        plainTexts.push_back(dump + std::to_string(record.hoursWorked));
      }
    }
    auto plainSkip = [&](std::string_view keep) {
      MemoryBlocks blocks(content);
      ReferenceItemReader reader;
      PersonRecord record{};
      std::size_t passed = 0;
      while (!reader.atEnd(blocks) && reader.readRecord(blocks, record) == ReadFailure::None) {
        if (recordsMatch(keep, record)) return std::pair(passed, recordDump(record));
        ++passed;
      }
      return std::pair(passed, std::string());
    };
    for (std::size_t most : {MemoryBlocks::kNoLimit, std::size_t{1}, std::size_t{2}, std::size_t{7},
                             std::size_t{86}, std::size_t{4096}}) {
      // Whole files only once a byte at a time: the block edges are the point.
      if (most < 7 && content.size() > 2 * kReadBlockSize) continue;
      SCOPED_TRACE(testing::Message() << most << " bytes a block, " << content.size()
                                      << " bytes: " << content.substr(0, 200));
      MemoryBlocks blocks(content, most);
      RecordReader reader;
      EXPECT_EQ(traceOf(reader, blocks), expected);

      MemoryBlocks copyBlocks(content, most);
      RecordReader copier;
      KeptSink sink;
      PersonRecord record{};
      while (!copier.atEnd(copyBlocks)) {
        if (copier.copyRecords(copyBlocks, std::nullopt, sink, record).failure !=
            ReadFailure::None) {
          break;
        }
      }
      EXPECT_EQ(sink.bytes, expectedCopy);
      EXPECT_EQ(sink.allAsTheyStand, expectedAsTheyStand);

      // Copies and passes over many records a call, up to a kept name or a
      // failure, as a pass one record at a time does, call by call; a sink
      // block of a few lines ends runs too.
      struct Pass {
        std::optional<std::string_view> keep;
        bool copying;
      };
      for (auto [keep, copying] : {Pass{std::nullopt, true}, Pass{"SMITH", true},
                                   Pass{"EDGE ", false}, Pass{"NAME1", false}}) {
        // The long files' runs meet block edges often enough in blocks of 7.
        if (most < 7 && content.size() > 4096) continue;
        {
          MemoryBlocks oneByOne(content, most);
          ReferenceItemReader plainPass;
          const PassTrace expectedPass = passOneByOne(plainPass, oneByOne, keep, copying);
          MemoryBlocks runBlocks(content, most);
          RecordReader runs;
          BlockedSink blocked(copying && most == 7 ? 300 : kReadBlockSize);
          EXPECT_EQ(passMismatch(expectedPass, runs, runBlocks, keep, copying ? &blocked : nullptr),
                    "")
              << keep.value_or("(none)") << (copying ? " copying" : " passing over");
        }
      }

      // readTexts: the texts that the plain reader's records give.
      MemoryBlocks textBlocks(content, most);
      RecordReader textReader;
      std::size_t at = 0;
      do {
        RecordTexts texts;
        PersonRecord read{};
        if (textReader.readTexts(textBlocks, read, texts) != ReadFailure::None) break;
        std::string dump;
        for (Field field : kTextFields) dump += std::string(texts[field]) + '|';
        ASSERT_LT(at, plainTexts.size());
        EXPECT_EQ(dump + std::to_string(texts.hoursWorked), plainTexts[at++]);
      } while (!textReader.atEnd(textBlocks));

      // skipRecords: the same records passed over up to the same match.
      for (std::string_view keep :
           {"SMITH", "SMITHY", "NAME1", "EDGE ", "EDGEWATER", "NOSUCHNAME"}) {
        MemoryBlocks skipBlocks(content, most);
        RecordReader skipper;
        PersonRecord skippedTo{};
        std::size_t passed = 0;
        std::string matched;
        while (!skipper.atEnd(skipBlocks)) {
          CopiedRecords skipped = skipper.skipRecords(skipBlocks, keep, skippedTo);
          if (skipped.failure != ReadFailure::None) break;
          passed += skipped.count;
          if (skipped.matchRead) {
            matched = recordDump(skippedTo);
            break;
          }
        }
        auto [expectedPassed, expectedMatch] = plainSkip(keep);
        EXPECT_EQ(passed, expectedPassed) << keep;
        EXPECT_EQ(matched, expectedMatch) << keep;
      }
    }
  }
}

// The item reader's search for the end of an item, sixteen bytes at once,
// against the byte loop, at every start and end within random bytes rich in
// the bytes that end items.
TEST(ItemReader, FindsItemEndsAsTheByteLoopDoes) {
  std::mt19937 random(7);
  const std::string alphabet = std::string("ab ,\"\r\n\t\x1A\0\x7F\x80", 12);
  std::vector<std::uint8_t> bytes(200);
  for (int round = 0; round < 200; ++round) {
    for (std::uint8_t& b : bytes) {
      b = random() % 3 ? 'x' : static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]);
    }
    for (ItemKind kind : {ItemKind::QuotedText, ItemKind::Text, ItemKind::Hours}) {
      for (std::size_t from = 0; from < 40; ++from) {
        for (std::size_t to = from; to <= bytes.size(); to += 1 + to / 8) {
          const std::uint8_t* at = bytes.data() + from;
          const std::uint8_t* end = bytes.data() + to;
          ASSERT_EQ(findItemEnd(kind, at, end), findItemEndBytewise(kind, at, end))
              << static_cast<int>(kind) << " " << from << " " << to;
        }
      }
    }
  }
}

// The failure comes back with the reader standing where it stopped: the
// fields before it replaced, the rest as they were.
template <typename Reader>
void failuresComeBackToTheCaller() {
  struct Case {
    std::string content;
    ReadFailure failure;
    std::string lastName, ssn;
    int hours;
    std::string next;  // the lastName of a further read, if it gives one
  };
  const std::string seven = "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",";
  for (const Case& c : {
           Case{"", ReadFailure::PastEnd, "OLD", "OLDSSN", 7, ""},
           Case{"\x1A" + line(1), ReadFailure::PastEnd, "OLD", "OLDSSN", 7, ""},
           Case{"\"x\",\"y\"\r\n", ReadFailure::PastEnd, "x", "OLDSSN", 7, ""},
           Case{seven, ReadFailure::PastEnd, "a", "g", 7, ""},
           Case{seven + "40", ReadFailure::PastEnd, "a", "g", 40, ""},
           Case{seven + "32768,\"p\"\r\n", ReadFailure::Overflow, "a", "g", 7, "p"},
           Case{seven + "1E400 ,\"p\"\r\n", ReadFailure::Overflow, "a", "g", 7, "p"},
           Case{seven + "1.5%,\"p\"\r\n", ReadFailure::TypeMismatch, "a", "g", 7, "p"},
           Case{seven + "2.5&\r\n\"p\"\r\n", ReadFailure::TypeMismatch, "a", "g", 7, "p"},
       }) {
    MemoryBlocks blocks(c.content);
    Reader reader;
    PersonRecord record = exampleRecord();
    storeField(record, Field::LastName, "OLD");
    storeField(record, Field::Ssn, "OLDSSN");
    record.hoursWorked = 7;
    EXPECT_EQ(reader.readRecord(blocks, record), c.failure) << c.content;
    EXPECT_EQ(trimTrailingBlanks(fieldText(record, Field::LastName)), c.lastName) << c.content;
    EXPECT_EQ(trimTrailingBlanks(fieldText(record, Field::Ssn)), c.ssn) << c.content;
    EXPECT_EQ(record.hoursWorked, c.hours) << c.content;
    EXPECT_EQ(trimTrailingBlanks(fieldText(record, Field::Phone)), "xxx-xxx-xxxx") << c.content;
    EXPECT_EQ(reader.atEnd(blocks), c.next.empty()) << c.content;
    if (!c.next.empty()) {
      EXPECT_EQ(reader.readRecord(blocks, record), ReadFailure::PastEnd) << c.content;
      EXPECT_EQ(trimTrailingBlanks(fieldText(record, Field::LastName)), c.next) << c.content;
    }
  }
}

TEST(RecordReader, FailuresComeBackToTheCaller) {
  failuresComeBackToTheCaller<ReferenceItemReader>();
  failuresComeBackToTheCaller<RecordReader>();
}

// Another tool's quoted number reads as that number when it is one, whole;
// any other quoted item in the hours reads as it always did.
TEST(RecordReader, AQuotedNumberInTheHoursReadsAsItsNumber) {
  const std::string seven = "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",";
  struct Case {
    std::string hours;
    int value;
    bool quoted;
  };
  for (const Case& c :
       {Case{"\"40\"", 40, true}, Case{"\"-5\"", -5, true}, Case{"\"37.5\"", 38, true},
        Case{"\"40.0\"", 40, true}, Case{"40.00", 40, false}, Case{"-0.0", 0, false},
        Case{"32767.0", 32767, false}, Case{"40.5", 40, false}, Case{"41.5", 42, false},
        Case{"\"&H10\"", 16, true}, Case{"\"40x\"", 0, false}, Case{"\"\"", 0, false},
        Case{"\"x\"", 0, false}, Case{"40", 40, false}}) {
    const std::string content = seven + c.hours + ",\"p\"\r\n";
    MemoryBlocks items(content);
    ReferenceItemReader itemReader;
    PersonRecord record = exampleRecord();
    ASSERT_EQ(itemReader.readRecord(items, record), ReadFailure::None) << content;
    EXPECT_EQ(record.hoursWorked, c.value) << content;
    EXPECT_EQ(trimTrailingBlanks(fieldText(record, Field::Phone)), "p") << content;
    MemoryBlocks blocks(content);
    RecordReader reader;
    record = exampleRecord();
    ASSERT_EQ(reader.readRecord(blocks, record), ReadFailure::None) << content;
    EXPECT_EQ(record.hoursWorked, c.value) << content;
    EXPECT_EQ(reader.hoursQuoted(), c.quoted) << content;
    EXPECT_TRUE(reader.atEnd(blocks)) << content;
  }
}

// A Ctrl-Z in a text would end the file's data in the middle of its line,
// a double quote its item: the writer puts harmless bytes in their place.
TEST(RecordLine, NeverHoldsACtrlZOrAnInnerQuote) {
  struct Case {
    std::string text;
    std::string written;
  };
  for (const Case& c : {
           Case{"SMI\x1ATH", "SMI TH"},
           Case{"\x1A", ""},
           Case{"ab\x1A\x1A", "ab"},
           Case{"\x1A\"lead", " 'lead"},
           Case{"12 \"Elm\" St", "12 'Elm' St"},
       }) {
    PersonRecord record = exampleRecord();
    storeField(record, Field::Address, c.text);
    std::string expected = recordLine(exampleRecord());
    expected.replace(expected.find("12 Elm St"), 9, c.written);
    EXPECT_EQ(recordLine(record), expected) << c.text;
  }
}

// The mend at its root: a record whose text held a Ctrl-Z, written between
// two others, no longer cuts the third off.
TEST(RecordLine, ARecordWithACtrlZKeepsTheRecordsBehindIt) {
  PersonRecord middle = exampleRecord();
  storeField(middle, Field::LastName,
             "MID\x1A"
             "DLE");
  storeField(middle, Field::Phone, "555\x1A");
  MemoryBlocks blocks(line(1) + recordLine(middle) + line(3));
  Reading reading = readAll(blocks);
  EXPECT_EQ(reading.failure, ReadFailure::None);
  ASSERT_EQ(reading.lines.size(), 3u);
  EXPECT_EQ(reading.lines[0], line(1));
  EXPECT_EQ(reading.lines[1].substr(0, 11), "\"MID DLE\",\"");
  EXPECT_NE(reading.lines[1].find(",\"555\"\r\n"), std::string::npos);
  EXPECT_EQ(reading.lines[2], line(3));
}

// What the writer says of its line is what a look at the line finds: a
// line said to stand as its own copy is one the copy back may move into
// place, so a wrong yes would change the database's bytes.
TEST(RecordLine, SaysWhetherTheLineStandsAsItsOwnCopy) {
  std::mt19937 random(29);
  const std::string alphabet = std::string("aZ9 -\"\r\n\x1A\t\x01\x7F\x80\xFF", 14);
  int standing = 0;
  for (int round = 0; round < 20000; ++round) {
    PersonRecord record = exampleRecord();
    for (Field field : kTextFields) {
      if (random() % 3 != 0) continue;
      std::string text(random() % (fieldWidth(field) + 4), 'x');
      for (char& c : text) {
        if (random() % 4 == 0) c = alphabet[random() % alphabet.size()];
      }
      // As a file's item (kept whole when longer) or as a typed answer.
      if (random() % 2) {
        storeItem(record, field, text);
      } else {
        storeField(record, field, text);
      }
    }
    record.hoursWorked = static_cast<std::int16_t>(random());
    if (random() % 2) upperCaseLastNameInPlace(record);
    bool asItStands = false;
    std::string line = recordLine(record, asItStands);
    ASSERT_EQ(line, recordLine(record));
    std::span bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    ASSERT_EQ(asItStands, copiesAsItStands(bytes)) << line;
    standing += asItStands;
  }
  EXPECT_GT(standing, 1000);
  EXPECT_LT(standing, 19000);
}

}  // namespace
}  // namespace vortim
