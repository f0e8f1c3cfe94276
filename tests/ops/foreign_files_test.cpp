// Database files as editors, scripts and other machines leave them, each run
// through create, edit, delete and quit: every record is still there
// afterwards and reads back whole, or the file is damaged and every step
// leaves it, and the backup, as they were and says why.
#include <algorithm>
#include <sstream>

#include "dialogue_fixture.h"
#include "interpreter/commands.h"
#include "shell/shell.h"
#include "store/data_files.h"

namespace vortim {
namespace {

const std::string kBackupHost = "/drive_c/wtools/dbbkup.fil";
const std::string kBackup = "the backup as it was\r\n";
const std::string kZed = line("ZED");

std::string noEnd(std::string l) { return l.substr(0, l.size() - 2); }
std::string lfEnd(std::string l) { return noEnd(l) + "\n"; }
// As a CSV writer that quotes every item writes the line: the hours too.
std::string hoursQuoted(std::string l) {
  std::size_t comma = l.rfind(",\"");
  std::size_t before = l.rfind(',', comma - 1);
  return l.substr(0, before + 1) + "\"" + l.substr(before + 1, comma - before - 1) + "\"" +
         l.substr(comma);
}

// The records of `bytes` as the dialogues read them, each as the line the
// program writes for it; nullopt when the reading stops the run.
std::optional<std::vector<std::string>> recordsOf(const std::string& bytes) {
  FakeMachine reader;
  reader.files.setFile(kDbHost, bytes);
  std::vector<std::string> lines;
  bool whole = reader.run([&] {
    StoppingChannels channels = reader.stoppingChannels();
    channels.openInput(kDatabaseFile, kScanChannel, kTestSite);
    while (!channels.atEndOfFile(kScanChannel, kTestSite)) {
      channels.readRecordItems(kScanChannel, reader.record, kTestSite);
      lines.push_back(recordLine(reader.record));
    }
    channels.closeChannel(kScanChannel, kTestSite);
    reader.stops().endProgram();
  });
  if (!whole) return std::nullopt;
  return lines;
}

std::string capitalsFirst(std::string l) {
  for (std::size_t i = 1; i < l.find('"', 1); ++i) {
    if (l[i] >= 'a' && l[i] <= 'z') l[i] = static_cast<char>(l[i] - 0x20);
  }
  return l;
}

struct Foreign {
  const char* name;
  std::string bytes;
  // The records as the program writes them; empty for a damaged file.
  std::vector<std::string> records;
};

std::vector<Foreign> foreignFiles() {
  const std::string a = line("ADAMS");
  // 21 letters of first name, 44 of address, 13 of city, 3 of state and a
  // 15-character phone: the widths are 15, 30, 10, 2 and 12.
  const std::string longTexts =
      "\"LONGFELLOW\",\"Maximilianus-Johanne\",\"1234 Long Winding Road Apartment 56 Floor 7\","
      "\"San Francisco\",\"CAL\",\"sales\",\"123-45-6789\",40,\"(555)123-4567\"\r\n";
  const std::string hidden100 =
      "\x1A" + line("GHOST") + std::string(100 - 1 - line("GHOST").size(), 'x');
  const std::string hidden300 = "\x1A" + std::string(299, 'y');
  return {
      {"long texts", longTexts + kZed, {longTexts, kZed}},
      {"long last name in small letters",
       "\"vanderbiltschmidt\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",1,\"g\"\r\n" + kZed,
       {"\"vanderbiltschmidt\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",1,\"g\"\r\n", kZed}},
      {"LF line ends", lfEnd(a) + lfEnd(kZed), {a, kZed}},
      {"LF line ends, none at the end", lfEnd(a) + noEnd(kZed), {a, kZed}},
      {"a blank line in the middle", a + "\r\n" + "    \r\n" + kZed, {a, kZed}},
      {"an empty line at the end", a + kZed + "\r\n", {a, kZed}},
      {"blank lines at the top, LF", "\n  \n" + a + kZed, {a, kZed}},
      {"Ctrl-Zs at the end", a + kZed + "\x1A\x1A\x1A", {a, kZed}},
      {"1 hidden byte", a + kZed + "\x1A" + "x", {}},
      {"100 hidden bytes", a + kZed + hidden100, {}},
      {"300 hidden bytes", a + kZed + hidden300, {}},
      {"hidden bytes among Ctrl-Zs", a + kZed + "\x1A\x1A" + line("GHOST") + "\x1A", {}},
      {"no line end at the end", a + noEnd(kZed), {a, kZed}},
      {"every item quoted, the hours too", hoursQuoted(a) + hoursQuoted(kZed), {a, kZed}},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + a + kZed, {}},
      {"a double quote in an unquoted item",
       "O\"NEIL,\"bob\",\"a\",\"b\",\"c\",\"d\",\"e\",1,\"f\"\r\n" + kZed,
       {"\"O'NEIL\",\"bob\",\"a\",\"b\",\"c\",\"d\",\"e\",1,\"f\"\r\n", kZed}},
      {"CR and LF inside quoted texts",
       "\"CRLF\",\"one\r\ntwo\",\"a\rb\",\"c\nd\",\"e\",\"f\",\"g\",1,\"h\"\r\n" + kZed,
       {"\"CRLF\",\"one  two\",\"a b\",\"c d\",\"e\",\"f\",\"g\",1,\"h\"\r\n", kZed}},
  };
}

struct Outcome {
  bool returned;
  std::string database;
  std::string backup;
  bool reported;   // the damage report was on the screen
  bool askedName;  // a last name was asked for
  std::size_t commands;
  int exitStatus;  // -1 while the run goes on
};

Outcome runOn(const std::string& bytes, const std::function<void(Program&)>& dialogue,
              const std::vector<std::string>& answers) {
  FakeMachine m;
  m.files.setFile(kDbHost, bytes);
  m.files.setFile(kScratchHost, "");
  m.files.setFile(kBackupHost, kBackup);
  for (const std::string& a : answers) m.terminal.typeLine(a);
  // The quit's commands, run by the interpreter on the same files.
  std::ostringstream console;
  m.processes.onRun = [&](const FakeProcessRunner::Run& run) {
    interpreter::Context context{m.driveFolder, console, m.files};
    interpreter::runLine(run.commandTail.substr(3), context);
  };
  Outcome result{};
  bool ended = m.run([&] {
    dialogue(m.program());
    result.returned = true;
  });
  result.returned = result.returned || ended;
  result.database = m.files.contents(kDbHost);
  result.backup = m.files.contents(kBackupHost);
  for (const Screen& frame : m.terminal.frames()) {
    for (int r = 1; r <= kScreenRows; ++r) {
      std::string row = frame.rowText(r);
      result.reported = result.reported || row.starts_with("The database file db.fil is damaged");
      result.askedName = result.askedName || row.starts_with("enter last name you want") ||
                         row.starts_with("please enter last name");
    }
  }
  result.commands = m.processes.runs.size();
  result.exitStatus = m.exitStatus;
  EXPECT_EQ(m.files.contents(kScratchHost), "");
  return result;
}

TEST(ForeignFiles, EveryStepKeepsEveryRecordOrLeavesADamagedFileAsItWas) {
  const std::vector<std::string> editZed = {"zed", "y", "", "", "Springfield", "", "", "", "", ""};
  std::string editedZed = kZed;
  editedZed.replace(editedZed.find("\"City\""), 6, "\"Springfiel\"");
  for (const Foreign& f : foreignFiles()) {
    SCOPED_TRACE(f.name);
    bool damaged = f.records.empty();
    // The two records before the end mark, or every record, as written.
    EXPECT_EQ(recordsOf(f.bytes).value_or(std::vector<std::string>{"stops"}).size(),
              damaged ? 2u : f.records.size());
    if (!damaged) {
      EXPECT_EQ(recordsOf(f.bytes), f.records);
    }
    std::vector<std::string> capitals;
    for (const std::string& r : f.records) capitals.push_back(capitalsFirst(r));
    // A damaged file: the dialogue shows the report before it asks for a
    // name, and leaves the file as it was.
    auto expectRefusedBeforeAsking = [&](const Outcome& o) {
      EXPECT_EQ(o.database, f.bytes);
      EXPECT_TRUE(o.reported);
      EXPECT_FALSE(o.askedName) << "the report comes before anything is typed";
    };

    // Create: the file as it was, and the new record on a line of its own.
    Outcome create =
        runOn(f.bytes, createRecord, {"newguy", "newguy", "", "", "", "", "", "", "", "", "Enter"});
    std::string added = "\"NEWGUY\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n";
    EXPECT_TRUE(create.returned);
    if (damaged) {
      expectRefusedBeforeAsking(create);
    } else {
      std::vector<std::string> expected = f.records;
      expected.push_back(added);
      EXPECT_EQ(recordsOf(create.database), expected);
      EXPECT_TRUE(create.database.ends_with("\n" + added));
    }

    // Edit of another record: the untouched ones whole, the typed city cut.
    Outcome edit = runOn(f.bytes, editRecord, editZed);
    if (damaged) {
      expectRefusedBeforeAsking(edit);
    } else {
      std::vector<std::string> expected = capitals;
      std::replace(expected.begin(), expected.end(), kZed, editedZed);
      EXPECT_EQ(recordsOf(edit.database), expected);
      std::string joined;
      for (const std::string& r : expected) joined += r;
      EXPECT_EQ(edit.database, joined);
    }

    // Delete of another record.
    Outcome del = runOn(f.bytes, deleteRecord, {"zed", "y", "Enter"});
    if (damaged) {
      expectRefusedBeforeAsking(del);
    } else {
      std::vector<std::string> expected = capitals;
      std::erase(expected, kZed);
      EXPECT_EQ(recordsOf(del.database), expected);
    }

    // Quit: sorted and backed up, or neither command run.
    Outcome quit = runOn(f.bytes, quitProgram, {"Enter"});
    EXPECT_TRUE(quit.returned);
    if (damaged) {
      EXPECT_EQ(quit.database, f.bytes);
      EXPECT_EQ(quit.backup, kBackup);
      EXPECT_TRUE(quit.reported);
      EXPECT_EQ(quit.commands, 0u);
      EXPECT_EQ(quit.exitStatus, 1) << "nothing was sorted or backed up";
    } else {
      std::optional<std::vector<std::string>> sorted = recordsOf(quit.database);
      if (!sorted) {
        ADD_FAILURE() << "the sorted file does not read";
        continue;
      }
      std::vector<std::string> expected = f.records;
      std::sort(expected.begin(), expected.end());
      std::sort(sorted->begin(), sorted->end());
      EXPECT_EQ(*sorted, expected);
      EXPECT_EQ(quit.backup, quit.database);
      EXPECT_EQ(quit.commands, 2u);
      EXPECT_EQ(quit.exitStatus, 0);
    }
  }
}

// In the edited record itself, "no change" keeps a whole text and a typed
// answer is cut to its field; the screens show texts as they stand.
TEST(ForeignFiles, EditingALongRecordKeepsWhatWasNotTyped) {
  const std::string longLine =
      "\"LONGFELLOW\",\"Maximilianus-Johanne\",\"1234 Long Winding Road Apartment 56 Floor 7\","
      "\"San Francisco\",\"CAL\",\"sales\",\"123-45-6789\",40,\"(555)123-4567\"\r\n";
  FakeMachine m;
  m.files.setFile(kDbHost, longLine + kZed);
  m.files.setFile(kScratchHost, "");
  for (const char* a : {"longfellow", "y", "", "", "Los Angeles-Long Beach", "", "", "", "", ""}) {
    m.terminal.typeLine(a);
  }
  bool shown = false;
  m.processes.onRun = nullptr;
  EXPECT_FALSE(m.run([&] { editRecord(m.program()); }));
  for (const Screen& frame : m.terminal.frames()) {
    for (int r = 1; r < kScreenRows; ++r) {
      shown = shown ||
              (frame.rowText(r).find("Maximilianus-Johanne") != std::string::npos &&
               frame.rowText(r + 1).starts_with("1234 Long Winding Road Apartment 56 Floor 7"));
    }
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(m.files.contents(kDbHost),
            "\"LONGFELLOW\",\"Maximilianus-Johanne\",\"1234 Long Winding Road Apartment 56 Floor "
            "7\",\"Los Angele\",\"CAL\",\"sales\",\"123-45-6789\",40,\"(555)123-4567\"\r\n" +
                kZed);
}

TEST(ForeignFiles, TheDeleteScreenShowsLongTextsWhole) {
  FakeMachine m;
  m.files.setFile(kDbHost,
                  "\"LONG\",\"a\",\"b\",\"San Francisco\",\"CAL\",\"d\",\"e\",1,\"f\"\r\n");
  m.files.setFile(kScratchHost, "");
  m.terminal.typeLine("long");
  m.terminal.typeLine("n");
  m.run([&] { deleteRecord(m.program()); });
  bool shown = false;
  for (const Screen& frame : m.terminal.frames()) {
    for (int r = 1; r <= kScreenRows; ++r) {
      shown = shown || frame.rowText(r).ends_with("b             San Francisco           ");
    }
  }
  EXPECT_TRUE(shown);
}

// Files that the program wrote itself: each step reads and rewrites them
// byte for byte as it always has.
TEST(ForeignFiles, OwnFilesRewriteByteForByte) {
  const std::string own = line("ADAMS") + line("BAKER") + kZed;
  Outcome edit = runOn(own, editRecord, {"zed", "y", "", "", "", "", "", "", "", ""});
  EXPECT_EQ(edit.database, own);
  Outcome del = runOn(own, deleteRecord, {"baker", "y"});
  EXPECT_EQ(del.database, line("ADAMS") + kZed);
  Outcome create = runOn(own, createRecord, {"cole", "cole", "", "", "", "", "", "", "", ""});
  EXPECT_EQ(create.database, own + "\"COLE\",\"\",\"\",\"\",\"\",\"\",\"\",0,\"\"\r\n");
}

}  // namespace
}  // namespace vortim
