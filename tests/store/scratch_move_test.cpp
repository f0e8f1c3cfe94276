// The copy back moves the scratch file into place when the pass wrote it
// whole in its final form, and copies it line by line otherwise; on real
// files, both must leave db.fil with the same bytes and the same mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "fakes/fake_host.h"
#include "fakes/record_fixtures.h"
#include "fakes/scratch_folder.h"
#include "store/data_files.h"
#include "store/record_line.h"
#include "store/scratch.h"

namespace vortim {
namespace {

struct Case {
  const char* name;
  std::string database;
  mode_t mode;
  std::string deleted;                 // the last name the pass leaves out
  std::optional<std::string> scratch;  // another program's, not cleared first
  std::string addedAfterPass;          // another program's, behind the pass
  bool moves;
  // As an edit adds its record: the last read, under this last name.
  std::string appended = "";
};

struct Result {
  std::string database;
  mode_t mode = 0;
  std::string scratch;
  mode_t scratchMode = 0;
  bool moved = false;  // db.fil is the file the scratch file was
};

struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// A drive of real files with db.fil as the case has it.
struct RealDrive {
  explicit RealDrive(const Case& c) {
    folder.makeFolder("wtools");
    folder.write("wtools/db.fil", c.database, c.mode);
    ::chmod((folder / "wtools/db.fil").c_str(), c.mode);  // set-id bits too
  }
  ScratchFolder folder;
  PosixFileSystem files{folder.path()};

  // The channels of `m` on this drive's files.
  void use(FakeMachine& m) {
    m.fileSystem = &files;
    m.driveFolder = folder.path();
  }

  Result copyBack(FakeMachine& m) {
    const ino_t scratch = statOf(folder / "wtools/ndb.fil").st_ino;
    bool returned = false;
    m.terminal.typeAt(60000, "k");  // for a report's key wait
    m.run([&] {
      m.stops().orStop(copyScratchBack(m.channels(), m.record));
      returned = true;
    });
    EXPECT_TRUE(returned);
    struct stat db = statOf(folder / "wtools/db.fil");
    struct stat left = statOf(folder / "wtools/ndb.fil");
    return {folder.read("wtools/db.fil"), db.st_mode & 07777, folder.read("wtools/ndb.fil"),
            left.st_mode & 07777, db.st_ino == scratch};
  }
};

// A delete's pass and its copy back, on one set of channels.
Result passThenCopyBack(const Case& c, std::string& scratchAfterPass) {
  RealDrive drive(c);
  if (c.scratch) drive.folder.write("wtools/ndb.fil", *c.scratch);
  FakeMachine m;
  drive.use(m);
  m.run([&] {
    Channels& channels = m.channels();
    Stops& stops = m.stops();
    if (!c.scratch) stops.orStop(clearScratch(channels));
    stops.orStop(channels.openInput(kDatabaseFile, kScanChannel, kTestSite));
    while (!stops.orStop(channels.atEndOfFile(kScanChannel, kTestSite))) {
      stops.orStop(appendOtherRecords(channels, c.deleted, m.record, kTestSite));
    }
    if (!c.appended.empty()) {
      storeField(m.record, Field::LastName, c.appended);
      stops.orStop(appendScratchRecord(channels, m.record));
    }
    stops.orStop(channels.closeChannel(kScanChannel, kTestSite));
    stops.orStop(channels.closeChannel(kScratchAppendChannel, kTestSite));
  });
  if (!c.addedAfterPass.empty()) {
    drive.folder.write("wtools/ndb.fil", drive.folder.read("wtools/ndb.fil") + c.addedAfterPass);
  }
  scratchAfterPass = drive.folder.read("wtools/ndb.fil");
  return drive.copyBack(m);
}

// The copy back of the same scratch bytes by channels that did not write
// them, so that nothing vouches for them.
Result copyBackOnly(const Case& c, const std::string& scratch) {
  RealDrive drive(c);
  drive.folder.write("wtools/ndb.fil", scratch);
  FakeMachine m;
  drive.use(m);
  return drive.copyBack(m);
}

TEST(ScratchMove, GivesTheBytesAndModeOfTheLineByLineCopy) {
  const std::string lf = [] {
    std::string l = line("SMITH");
    return l.erase(l.size() - 2, 1);
  }();
  const std::string tab = recordLineOf({.last = "TAB", .address = "12\tElm St"});
  const std::string lower = line("lowercase");
  const Case cases[] = {
      {"the program's own lines, one left out",
       line("ADAMS") + line("SMITH") + line("BAKER"),
       0600,
       "SMITH",
       {},
       "",
       true},
      {"last names in small letters", line("adams") + line("Smith"), 0640, "NOBODY", {}, "", true},
      {"LF line ends", lf + line("ADAMS") + lf, 0604, "ADAMS", {}, "", true},
      {"hours in quotes, blank lines, a Ctrl-Z end",
       "\"ADAMS\",\"\",\"\",\"\",\"\",\"\",\"\",\"40\",\"\"\r\n\r\n  \r\n" + line("BAKER") + "\x1a",
       0640,
       "NOBODY",
       {},
       "",
       true},
      {"set-id bits are not taken over", line("ADAMS"), 04640, "NOBODY", {}, "", true},
      {"every record left out", line("SMITH") + line("SMITH"), 0640, "SMITH", {}, "", true},
      {"an edit's record", line("ADAMS") + line("SMITH"), 0640, "SMITH", {}, "", true, "SMITH"},
      {"an edit's record with a last name in small letters",
       line("ADAMS") + line("SMITH"),
       0640,
       "SMITH",
       {},
       "",
       false,
       "smith"},
      {"a text longer than its field, kept whole",
       recordLineOf({.last = "LONG", .first = "a first name far too long for it"}) + line("ADAMS"),
       0640,
       "NOBODY",
       {},
       "",
       false},
      {"a control byte in a text", tab + line("ADAMS"), 0640, "NOBODY", {}, "", false},
      {"a scratch file that another program filled first", line("ADAMS"), 0640, "NOBODY", lower, "",
       false},
      {"a scratch file that another program added to after the pass",
       line("ADAMS"),
       0640,
       "NOBODY",
       {},
       lower,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scratch;
    Result moved = passThenCopyBack(c, scratch);
    Result copied = copyBackOnly(c, scratch);
    EXPECT_FALSE(copied.moved);
    EXPECT_EQ(moved.moved, c.moves);
    EXPECT_EQ(moved.database, copied.database);
    EXPECT_EQ(moved.mode, copied.mode);
    EXPECT_EQ(moved.mode, c.mode & 0777);
    // Either way an empty scratch file is left; one laid down anew is 0600.
    EXPECT_EQ(moved.scratch, "");
    EXPECT_EQ(copied.scratch, "");
    EXPECT_EQ(moved.scratchMode, 0600u);
  }
}

TEST(ScratchMove, OnlyLinesInTheirFinalFormCopyAsTheyStand) {
  const std::string own = line("SMITH");
  const struct {
    std::string line;
    bool asItStands;
  } cases[] = {
      {own, true},
      {line("Smith"), false},
      {own.substr(0, own.size() - 2) + "\n", false},
      {own.substr(0, own.size() - 2), false},
      {own + own, false},
      {recordLineOf({.last = "SMITH", .city = "Springfield"}), false},
      {recordLineOf({.last = "SM\x82TH", .city = "\x8a"}), true},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(copiesAsItStands(
                  std::span(reinterpret_cast<const std::uint8_t*>(c.line.data()), c.line.size())),
              c.asItStands);
  }
}

}  // namespace
}  // namespace vortim
