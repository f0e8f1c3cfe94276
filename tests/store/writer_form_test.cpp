#include "store/writer_form.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fakes/memory_blocks.h"
#include "fakes/reference_item_reader.h"
#include "fakes/writer_form_reference.h"
#include "store/record_line.h"

namespace vortim {
namespace {

const std::string kExampleLine =
    "\"SMITHJ\",\"bob\",\"12 Elm St\",\"Springfiel\",\"IL\",\"sales\",\"xxx-xx-xxxx\",40,"
    "\"xxx-xxx-xxxx\"\r\n";

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The line as the writer writes it: its line end made CR LF.
std::string withCrLf(std::string line) {
  if (line.ends_with("\n") && !line.ends_with("\r\n")) line.insert(line.size() - 1, "\r");
  return line;
}

bool sameRecord(const PersonRecord& a, const PersonRecord& b) {
  for (Field field : kTextFields) {
    if (fieldText(a, field) != fieldText(b, field)) return false;
  }
  return a.hoursWorked == b.hoursWorked;
}

// What the reader makes of the line alone, and whether it took it whole.
PersonRecord readerRecord(const std::string& line, bool& tookAll) {
  MemoryBlocks blocks(line);
  ReferenceItemReader reader;
  PersonRecord record{};
  tookAll = reader.readRecord(blocks, record) == ReadFailure::None && reader.atEnd(blocks);
  return record;
}

// Lines in the writer's form.
const std::vector<std::string> kTakenLines = {
    kExampleLine,
    "\"\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n",
    "\"smith\",\"  lead\",\"a, b\",\"\",\"\",\"\",\"\",-32768,\"\"\r\n",
    "\"O'NEIL\",\"\xE9\xE8\",\"\",\"\",\"\",\"\",\"\",32767,\"x\"\r\n",
    "\"ABCDEFGHIJKLMNO\",\"\",\"123456789012345678901234567890\",\"\",\"\",\"\",\"\",-5,"
    "\"123456789012\"\r\n",
    // Other tools end lines with LF alone; a rewrite ends them with CR LF.
    kExampleLine.substr(0, kExampleLine.size() - 2) + "\n",
    "\"\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\n",
    // A text that is just a comma stands as a separator does.
    "\",\",\",\",\",\",\",\",\",\",\",\",\",\",0,\",\"\r\n",
    "\"A\",\",\",\"\",\",\",\"\",\"\",\",\",-1,\"\"\n",
};

TEST(WriterForm, TakesTheWriterOwnLinesAsTheReaderReadsThem) {
  for (const std::string& line : kTakenLines) {
    SCOPED_TRACE(line);
    PersonRecord record{};
    ASSERT_EQ(readWriterFormLine(bytesOf(line + "\"NEXT\""), record), line.size());
    bool tookAll = false;
    EXPECT_TRUE(sameRecord(record, readerRecord(line, tookAll)));
    EXPECT_TRUE(tookAll);
    EXPECT_EQ(recordLine(record), withCrLf(line));
    EXPECT_EQ(lookAtWriterFormLine(bytesOf(line)).lineEndLength, line.ends_with("\r\n") ? 2u : 1u);
  }
}

// The line of the texts and hours given, in the writer's order.
std::string lineOf(const std::array<std::string, 8>& texts, const std::string& hours) {
  std::string line;
  for (std::size_t i = 0; i < 7; ++i) line += '"' + texts[i] + "\",";
  return line + hours + ",\"" + texts[7] + "\"\r\n";
}

// Each text one byte wider than its field, and each at its width with a
// trailing blank, the other texts one letter.
std::vector<std::string> linesPastTheirFields() {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 8; ++i) {
    std::array<std::string, 8> texts;
    texts.fill("a");
    texts[i] = std::string(kFieldWidths[i] + 1, 'x');
    lines.push_back(lineOf(texts, "1"));
    texts[i] = std::string(kFieldWidths[i] - 1, 'x') + ' ';
    lines.push_back(lineOf(texts, "1"));
  }
  return lines;
}

// Lines in another form, each near the writer's.
const std::vector<std::string> kOtherLines = [] {
  std::vector<std::string> lines = linesPastTheirFields();
  const std::vector<std::string> some = {
      "",
      "\"SMITHJ\",\"bob\"",                                             // cut short
      kExampleLine.substr(0, kExampleLine.size() - 1),                  // no LF
      kExampleLine.substr(0, kExampleLine.size() - 2) + "\r",           // CR alone
      kExampleLine.substr(0, kExampleLine.size() - 2) + "\r\r\n",       // CR CR LF
      "\"SMITHJ \",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n",           // trailing blank
      "\"ABCDEFGHIJKLMNOP\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n",  // wider than its field
      "\"A\",\"\",\"\",\"\",\"CAL\",\"\",\"\",0,\"\"\r\n",
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"1234567890123\"\r\n",
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",007,\"\"\r\n",  // hours not as written
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",-0,\"\"\r\n",
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",+5,\"\"\r\n",
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",32768,\"\"\r\n",
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",-32769,\"\"\r\n",
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",37.5,\"\"\r\n",
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",,\"\"\r\n",
      "\"A\", \"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n",       // a blank between items
      "A,\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n",            // unquoted
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\",\"X\"\r\n",  // a tenth item
      "\"A\x1A\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n",
      "\"A\tB\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n",
      std::string("\"A\0\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n", 27),
      "\"A\r\nB\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n",
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",100000,\"\"\r\n",
      "\"A\",\"\",\"\",\"\",\"\",\"\",\"\",-100000,\"\"\r\n",
      "\x1A",
      "\r\n",
  };
  lines.insert(lines.end(), some.begin(), some.end());
  return lines;
}();

TEST(WriterForm, LeavesEveryOtherLineToTheReader) {
  for (const std::string& line : kOtherLines) {
    SCOPED_TRACE(line);
    PersonRecord record = PersonRecord{};
    storeField(record, Field::City, "untouched");
    EXPECT_EQ(readWriterFormLine(bytesOf(line), record), 0u);
    EXPECT_EQ(fieldText(record, Field::City), "untouched ");
  }
}

const std::string kWideLine =
    "\"ABCDEFGHIJKLMNO\",\"abcdefghijklmno\",\"123456789012345678901234567890\",\"0123456789\","
    "\"IL\",\"1234567\",\"123-45-67890\",-12345,\"123-456-7890\"\r\n";

// Lines near the writer's form, byte by byte changed: whatever is taken is
// read exactly as the reader reads it and is what the writer writes.
TEST(WriterForm, WhatItTakesTheReaderAndTheWriterAgreeOn) {
  std::mt19937 random(21);
  const std::string alphabet = std::string("\"\r\n\x1A\t\0 ,-09aZ\xFF", 15);
  int taken = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line = round % 2 ? kExampleLine : kWideLine;
    if (round % 4 < 2) line.erase(line.size() - 2, 1);
    int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c) {
      std::size_t at = random() % line.size();
      char byte = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          line[at] = byte;
          break;
        case 1:
          line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), byte);
          break;
        default:
          line.erase(at, 1);
      }
    }
    // The look and the extent are the reference look, the line alone and
    // with a file's worth of lines behind it.
    WriterFormLine reference = referenceWriterFormLook(bytesOf(line));
    ASSERT_TRUE(sameLook(lookAtWriterFormLine(bytesOf(line)), reference)) << line;
    ASSERT_TRUE(sameExtent(measureWriterFormLine(bytesOf(line)), reference)) << line;
    const std::string inFile = line + kWideLine + kWideLine;
    ASSERT_TRUE(sameLook(lookAtWriterFormLine(bytesOf(inFile)), reference)) << line;
    ASSERT_TRUE(sameExtent(measureWriterFormLine(bytesOf(inFile)), reference)) << line;
    PersonRecord record{};
    std::size_t length = readWriterFormLine(bytesOf(line), record);
    if (length == 0) continue;
    ++taken;
    std::string taken_line = line.substr(0, length);
    SCOPED_TRACE(taken_line);
    bool tookAll = false;
    ASSERT_TRUE(sameRecord(record, readerRecord(taken_line, tookAll)));
    ASSERT_TRUE(tookAll);
    ASSERT_EQ(recordLine(record), withCrLf(taken_line));
  }
  // Some changes keep the form (a letter for a letter, a digit for a digit).
  EXPECT_GT(taken, 100);
}

// The look and the extent are the reference look for every line of the
// tables and for lines of every length near the longest (whose line end
// lies near the 128th byte, where the look's quick path ends): with what
// may stand behind it, from nothing to a file's worth, and cut after each
// of its bytes (a line across the block's edge, or at the physical end
// without its line end).
TEST(WriterForm, TheLooksAreTheReferenceLook) {
  std::string longest = kWideLine;
  longest.replace(longest.find("-12345"), 6, "-32768");
  std::vector<std::string> lines = {kWideLine, longest, kWideLine.substr(0, 133) + "\n",
                                    // one byte past the longest line
                                    longest.substr(0, 1) + "A" + longest.substr(1),
                                    // a control in the phone's last bytes
                                    longest.substr(0, longest.size() - 4) + "\x01\"\r\n",
                                    longest.substr(0, longest.size() - 6) + "\x1Azz\"\r\n"};
  for (std::size_t shorter = 1; shorter <= 12; ++shorter) {
    std::string line = longest;
    line.erase(line.find("1234567890"), shorter);
    lines.push_back(line);
    lines.push_back(line.substr(0, line.size() - 2) + "\n");
  }
  lines.insert(lines.end(), kTakenLines.begin(), kTakenLines.end());
  lines.insert(lines.end(), kOtherLines.begin(), kOtherLines.end());
  const std::vector<std::string> behind = {"",     "\"NEXT\"",   std::string(1, '\0'), "\x1A",
                                           "\r\n", kExampleLine, kWideLine + kWideLine};
  int taken = 0;
  for (const std::string& line : lines) {
    for (const std::string& tail : behind) {
      std::string whole = line + tail;
      // Every cut for the line alone; the others whole.
      for (std::size_t cut = tail.empty() ? 0 : whole.size(); cut <= whole.size(); ++cut) {
        std::span<const std::uint8_t> bytes = bytesOf(whole).first(cut);
        WriterFormLine reference = referenceWriterFormLook(bytes);
        taken += reference.length > 0;
        ASSERT_TRUE(sameLook(lookAtWriterFormLine(bytes), reference)) << whole << " cut at " << cut;
        ASSERT_TRUE(sameExtent(measureWriterFormLine(bytes), reference))
            << whole << " cut at " << cut;
      }
    }
  }
  EXPECT_GT(taken, 0);
}

// The capitals change the last name's letters and nothing else: every
// printable byte, at every length of the name, the shortest line around it.
TEST(WriterForm, CapitalsChangeTheLastNameOnly) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string name;
    std::size_t length = static_cast<std::size_t>(round) % 16;
    for (std::size_t i = 0; i < length; ++i) {
      auto byte = static_cast<char>(0x20 + random() % 0xE0);
      name += byte == '"' || byte == 0x7F ? 'q' : byte;
    }
    while (!name.empty() && name.back() == ' ') name.back() = 'x';
    std::string line = "\"" + name + "\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\n";
    std::vector<std::uint8_t> bytes(line.begin(), line.end());
    WriterFormLine look = lookAtWriterFormLine(bytes);
    ASSERT_EQ(look.length, line.size()) << line;
    upperCaseWriterFormLastName(bytes.data(), look.quotes[1] - 1u);
    std::string expected = line;
    upperCaseAscii(std::span(expected.data() + 1, length));
    ASSERT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  }
}

// The marks taken 16 bytes at a time are those taken a byte at a time, for
// every byte value.
TEST(WriterForm, WordMarksAsByteByByte) {
  std::mt19937 random(16);
  const std::string special = std::string("\"\r\n\x1A\x1F\x20\x7E\x7F\x80\xFF\0,", 12);
  std::vector<std::uint8_t> bytes(64);
  for (int round = 0; round < 5000; ++round) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(round < 4      ? 64 * round + static_cast<int>(i)
                                           : random() % 2 ? special[random() % special.size()]
                                                          : random());
    }
    WordMarks fast = markWord(bytes.data());
    WordMarks plain = markWordBytewise(bytes.data());
    ASSERT_EQ(fast.quotes, plain.quotes) << round;
    ASSERT_EQ(fast.controls, plain.controls) << round;
  }
}

}  // namespace
}  // namespace vortim
