/*
 * Runs the file system class against real files in a temporary folder of its own for each test.
 * The first tests call it directly and check errno values, file modes and positions. The last puts
 * Channels on top of it, inside a fake machine that catches the program's output, and compares the
 * resulting bytes on disk. The folder goes away in the fixture's destructor, which also runs after
 * a failed assertion.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fakes/fake_host.h"
#include "host/files.h"
#include "store/channels.h"

namespace vortim {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

class PosixFilesTest : public ::testing::Test {
 protected:
  PosixFilesTest() {
    // The random number keeps test runs going on at the same time out of each other's files.
    folder = fs::temp_directory_path() / ("vortim-files-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder / "wtools");
  }
  ~PosixFilesTest() override { fs::remove_all(folder); }

  std::string path(const std::string& name) const { return (folder / name).string(); }
  static fs::perms modeOf(const std::string& p) {
    return fs::status(p).permissions() & fs::perms::mask;
  }
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder;
  PosixFileSystem files;
};

TEST_F(PosixFilesTest, CreateIsForTheOwnerOnlyAndNeverTouchesAnExistingFile) {
  std::string created = path("wtools/new.fil");
  EXPECT_EQ(files.createEmpty(created), 0);
  EXPECT_EQ(modeOf(created), kOwnerOnly);

  std::string existing = path("wtools/old.fil");
  std::ofstream(existing) << "keep";
  // A mode other than the owner-only one, so that a create which reset the mode would show.
  fs::permissions(existing, fs::perms(0644));
  EXPECT_EQ(files.createEmpty(existing), EEXIST);
  EXPECT_EQ(contents(existing), "keep");
  EXPECT_EQ(modeOf(existing), fs::perms(0644));
}

TEST_F(PosixFilesTest, FailuresComeBackAsErrno) {
  std::ofstream(path("wtools/a.fil")) << "x";
  FileHandle handle = -1;
  EXPECT_EQ(files.openExisting(path("wtools/none.fil"), FileAccess::Read, handle), ENOENT);
  EXPECT_EQ(files.openExisting(path("gone/a.fil"), FileAccess::Read, handle), ENOENT);
  EXPECT_EQ(files.openExisting(path("wtools/a.fil/b"), FileAccess::Read, handle), ENOTDIR);
  // A plain open for reading succeeds on a folder under POSIX, so EISDIR has to come from a check
  // beyond the open call.
  EXPECT_EQ(files.openExisting(path("wtools"), FileAccess::Read, handle), EISDIR);
  EXPECT_EQ(files.createEmpty(path("gone/a.fil")), ENOENT);
  EXPECT_TRUE(files.folderExists(path("wtools")));
  EXPECT_FALSE(files.folderExists(path("gone")));
  EXPECT_FALSE(files.folderExists(path("wtools/a.fil")));
}

TEST_F(PosixFilesTest, ReadWriteSeekSizeTruncate) {
  std::string p = path("wtools/rw.fil");
  ASSERT_EQ(files.createEmpty(p), 0);
  FileHandle handle = -1;
  ASSERT_EQ(files.openExisting(p, FileAccess::ReadWrite, handle), 0);
  std::size_t written = 0;
  EXPECT_EQ(files.write(handle, reinterpret_cast<const std::uint8_t*>("abcdef"), 6, written), 0);
  EXPECT_EQ(written, 6u);
  std::uint64_t size = 0;
  EXPECT_EQ(files.fileSize(handle, size), 0);
  EXPECT_EQ(size, 6u);
  // After the cut to 4 the file holds "abcd"; from position 1 a read for 512 bytes gives the three
  // left, "bcd". The next read is at the end, which is a result of 0 with a count of 0 and not an
  // error.
  EXPECT_EQ(files.truncate(handle, 4), 0);
  EXPECT_EQ(files.seek(handle, 1), 0);
  std::uint8_t bytes[512];
  std::size_t count = 0;
  EXPECT_EQ(files.read(handle, bytes, sizeof bytes, count), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), "bcd");
  EXPECT_EQ(files.read(handle, bytes, sizeof bytes, count), 0);
  EXPECT_EQ(count, 0u);
  files.close(handle);
}

// Append creates the missing db.fil with the owner-only mode, while Output empties ndb.fil, which
// exists, and leaves its mode at 0644. run gives false when the calls go through and true when an
// error stops them, with the message in streams.written.
TEST_F(PosixFilesTest, ChannelsOnRealFiles) {
  FakeMachine machine;
  machine.streams.inputConsole = false;
  machine.streams.outputConsole = false;
  Channels channels(files, machine.stops(), folder.string());
  std::string scratch = path("wtools/ndb.fil");
  std::ofstream(scratch) << "old content\r\n";
  fs::permissions(scratch, fs::perms(0644));
  PersonRecord record{};
  // The one field outside kTextFields keeps its zero from the braces above and becomes the bare 0
  // in the line expected below.
  for (Field field : kTextFields) storeField(record, field, "t");
  EXPECT_FALSE(machine.run([&] {
    channels.openChannel("c:\\wtools\\db.fil", 1, ChannelMode::Append);
    channels.writeRecordLine(1, record);
    channels.closeChannel(1);
    channels.openChannel("c:\\wtools\\ndb.fil", 44, ChannelMode::Output);
    channels.closeChannel(44);
    channels.openChannel("c:\\wtools\\db.fil", 3, ChannelMode::Input);
    channels.readRecordItems(3, record);
    // The file holds a single line of nine items, so reading one record uses it up.
    EXPECT_TRUE(channels.atEndOfFile(3));
    channels.closeChannel(3);
  }));
  EXPECT_EQ(machine.streams.written, "");
  EXPECT_EQ(contents(path("wtools/db.fil")),
            "\"t\",\"t\",\"t\",\"t\",\"t\",\"t\",\"t\",0,\"t\"\r\n");
  EXPECT_EQ(modeOf(path("wtools/db.fil")), kOwnerOnly);
  EXPECT_EQ(contents(scratch), "");
  EXPECT_EQ(modeOf(scratch), fs::perms(0644));

  // Here the folder is missing and not just the file, and the message has to tell that.
  EXPECT_TRUE(
      machine.run([&] { channels.openChannel("c:\\nofolder\\db.fil", 3, ChannelMode::Input); }));
  EXPECT_NE(machine.streams.written.find("Path not found"), std::string::npos);
}

}  // namespace
}  // namespace vortim
