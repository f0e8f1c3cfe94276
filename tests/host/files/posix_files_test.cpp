/*
 * Runs PosixFileSystem against real folders in the system's temporary area and checks both the
 * results it returns and what is then on disk. The first group covers plain operations, the
 * sorting of system errors into HostErrorKind, and Channels working on top of real files. The
 * second group gives the file system a drive folder and tries to leave it through symlinks, hard
 * links and paths beside it. There the fixture's TearDown checks after each test that the folder
 * outside kept its single file unchanged.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "fakes/fake_host.h"
#include "fakes/scratch_folder.h"
#include "host/files/files.h"
#include "store/channels.h"

namespace vortim {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// The random number keeps test processes that run side by side out of each other's folders. The
// wtools subfolder is made in the same step, as the tests put their files there.
fs::path newFolder() {
  fs::path folder =
      fs::temp_directory_path() / ("vortim-files-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder / "wtools");
  return folder;
}

class PosixFilesTest : public ::testing::Test {
 protected:
  // Removes the whole tree, including whatever a failed test left in it.
  ~PosixFilesTest() override { fs::remove_all(folder); }

  std::string path(const std::string& name) const { return (folder / name).string(); }
  // The mask drops the file type and keeps the permission bits with set-id and sticky, so a
  // comparison with kOwnerOnly also fails on a stray special bit.
  static fs::perms modeOf(const std::string& p) {
    return fs::status(p).permissions() & fs::perms::mask;
  }
  static std::string contents(const std::string& p) {
    // Binary mode keeps CR LF pairs as they are, which the channel test compares byte for byte.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Must stay above files: members are initialised in order of declaration, and files is built
  // from this path.
  fs::path folder = newFolder();
  PosixFileSystem files{folder.string()};
};

// The system's number behind a failure; 0 for success.
template <typename Outcome>
int codeOf(const Outcome& outcome) {
  return outcome.ok() ? 0 : outcome.error().code;
}

TEST_F(PosixFilesTest, CreateIsForTheOwnerOnlyAndNeverTouchesAnExistingFile) {
  std::string created = path("wtools/new.fil");
  EXPECT_TRUE(files.createEmpty(created).ok());
  EXPECT_EQ(modeOf(created), kOwnerOnly);

  std::string existing = path("wtools/old.fil");
  std::ofstream(existing) << "keep";
  fs::permissions(existing, fs::perms(0644));
  // Exists is the only acceptable outcome here. An open that merely reused the file could cut its
  // content or reset its mode, so the next two lines check both.
  EXPECT_TRUE(files.createEmpty(existing).failedWith(HostErrorKind::Exists));
  EXPECT_EQ(contents(existing), "keep");
  EXPECT_EQ(modeOf(existing), fs::perms(0644));
}

TEST_F(PosixFilesTest, FailuresComeBackSorted) {
  std::ofstream(path("wtools/a.fil")) << "x";
  // The opens run while this array is built, so a.fil has to be written first. A missing file and
  // a missing folder both give NotFound, a regular file used as a folder gives NotAFolder, and a
  // folder opened as a file gives Denied. POSIX itself lets a folder be opened for reading, so the
  // file layer has to turn that last case down.
  const struct {
    HostResult<FileHandle> opened;
    HostErrorKind kind;
    int code;
  } cases[] = {
      {files.openExisting(path("wtools/none.fil"), FileAccess::Read), HostErrorKind::NotFound,
       ENOENT},
      {files.openExisting(path("gone/a.fil"), FileAccess::Read), HostErrorKind::NotFound, ENOENT},
      {files.openExisting(path("wtools/a.fil/b"), FileAccess::Read), HostErrorKind::NotAFolder,
       ENOTDIR},
      {files.openExisting(path("wtools"), FileAccess::Read), HostErrorKind::Denied, EISDIR},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.opened.failedWith(c.kind)) << c.code;
    EXPECT_EQ(codeOf(c.opened), c.code);
  }
  EXPECT_TRUE(files.createEmpty(path("gone/a.fil")).failedWith(HostErrorKind::NotFound));
  EXPECT_TRUE(files.folderExists(path("wtools")));
  EXPECT_FALSE(files.folderExists(path("gone")));
  // A path that exists but is a regular file does not count as a folder.
  EXPECT_FALSE(files.folderExists(path("wtools/a.fil")));
}

TEST_F(PosixFilesTest, ReadWriteSeekSizeTruncate) {
  std::string p = path("wtools/rw.fil");
  ASSERT_TRUE(files.createEmpty(p).ok());
  HostResult<FileHandle> opened = files.openExisting(p, FileAccess::ReadWrite);
  ASSERT_TRUE(opened.ok());
  FileHandle handle = *opened;
  EXPECT_TRUE(files.write(handle, reinterpret_cast<const std::uint8_t*>("abcdef"), 6).ok());
  HostResult<std::uint64_t> size = files.fileSize(handle);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, 6u);
  // Six bytes become "abcd". Truncating does not move the file position, which is still at 6 after
  // the write, so the seek is needed before reading.
  EXPECT_TRUE(files.truncate(handle, 4).ok());
  EXPECT_TRUE(files.seek(handle, 1).ok());
  std::uint8_t bytes[512];
  HostResult<std::size_t> count = files.read(handle, bytes, sizeof bytes);
  ASSERT_TRUE(count.ok());
  // From position 1 the four bytes left by the truncation yield "bcd". The buffer holds 512, so a
  // short count is a normal result and not an error.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), *count), "bcd");
  count = files.read(handle, bytes, sizeof bytes);
  ASSERT_TRUE(count.ok());
  // End of file is a successful read of zero bytes.
  EXPECT_EQ(*count, 0u);
  files.close(handle);
}

TEST_F(PosixFilesTest, ChannelsOnRealFiles) {
  FakeMachine machine;
  machine.streams.inputConsole = false;
  machine.streams.outputConsole = false;
  Channels channels(files, machine.stops(), folder.string());
  StoppingChannels stopping(channels, machine.stops());
  std::string scratch = path("wtools/ndb.fil");
  std::ofstream(scratch) << "old content\r\n";
  fs::permissions(scratch, fs::perms(0644));
  PersonRecord record{};
  // Only the text fields are filled; the numeric one keeps the zero from the empty initialiser and
  // appears as the bare 0 in the expected line.
  for (Field field : kTextFields) storeField(record, field, "t");
  // The run is expected to give false for a body that gets to its end and true for the later one,
  // whose open fails.
  EXPECT_FALSE(machine.run([&] {
    stopping.openChannel("c:\\wtools\\db.fil", 1, ChannelMode::Append, kTestSite);
    stopping.writeRecordLine(OutputChannel{1}, record, kTestSite);
    stopping.closeChannel(1, kTestSite);
    // Opening for output and closing without a write is enough to empty the file that held "old
    // content".
    stopping.openChannel("c:\\wtools\\ndb.fil", 44, ChannelMode::Output, kTestSite);
    stopping.closeChannel(44, kTestSite);
    stopping.openChannel("c:\\wtools\\db.fil", 3, ChannelMode::Input, kTestSite);
    stopping.readRecordItems(InputChannel{3}, record, kTestSite);
    // One line was written and one record read, so the channel has to be at its end with no stray
    // bytes after the CR LF.
    EXPECT_TRUE(stopping.atEndOfFile(InputChannel{3}, kTestSite));
    stopping.closeChannel(3, kTestSite);
  }));
  EXPECT_EQ(machine.streams.written, "");
  EXPECT_EQ(contents(path("wtools/db.fil")),
            "\"t\",\"t\",\"t\",\"t\",\"t\",\"t\",\"t\",0,\"t\"\r\n");
  // Append created this file, so it is private to its owner, while ndb.fil existed before and
  // keeps its 0644.
  EXPECT_EQ(modeOf(path("wtools/db.fil")), kOwnerOnly);
  EXPECT_EQ(contents(scratch), "");
  EXPECT_EQ(modeOf(scratch), fs::perms(0644));

  EXPECT_TRUE(machine.run(
      [&] { stopping.openChannel("c:\\nofolder\\db.fil", 3, ChannelMode::Input, kTestSite); }));
  EXPECT_NE(machine.streams.written.find("Path not found"), std::string::npos);
}

// A refused resolution: EXDEV where the kernel checks where a symlink leads,
// ELOOP where it cannot and every symlink is refused; OutsideFolder both.
bool refused(const HostStatus& status) {
  return status.failedWith(HostErrorKind::OutsideFolder) &&
         (status.error().code == EXDEV || status.error().code == ELOOP);
}

class DriveFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside.write("db.fil", "outside", 0644);
    drive.makeFolder("wtools");
    drive.write("wtools/db.fil", "inside");
    // Two of the links leave the drive, one to a file and one to a folder; in.fil is a relative
    // link that stays in wtools. The tests need both kinds to tell refusing an escape from
    // refusing symlinks as such.
    drive.link("wtools/out.fil", outside / "db.fil");
    drive.link("wtools/outdir", outside.path());
    drive.link("wtools/in.fil", "db.fil");
  }
  void TearDown() override {
    // Checked after every test of this fixture, so a test that needs more files outside the drive
    // has to use a folder of its own.
    EXPECT_EQ(outside.entries(), std::vector<std::string>{"db.fil"});
    EXPECT_EQ(outside.read("db.fil"), "outside");
    EXPECT_EQ(outside.modeOf("db.fil"), 0644u);
  }

  ScratchFolder drive;
  ScratchFolder outside;
  // Comes after drive because it is constructed from the drive's path.
  PosixFileSystem files{drive.path()};
};

TEST_F(DriveFilesTest, NoPathLeadsOutOfTheDriveFolder) {
  const std::string link = drive / "wtools/out.fil";
  const std::string throughLink = drive / "wtools/outdir/db.fil";
  struct Case {
    const char* what;
    HostStatus status;
  };
  // All operations run in this order while the array is built, before the first expectation. The
  // last path shares the drive's text as a prefix but is a sibling folder: for a drive /tmp/d it
  // would be /tmp/dx/db.fil, which a plain comparison of leading characters would let in.
  const Case cases[] = {
      {"read through a link", files.openExisting(link, FileAccess::Read).status()},
      {"write through a link", files.openExisting(link, FileAccess::ReadWrite).status()},
      {"open in a linked folder", files.openExisting(throughLink, FileAccess::Write).status()},
      {"create in a linked folder", files.createEmpty(drive / "wtools/outdir/new.fil")},
      {"replace a link", files.createTemporary(link).status()},
      {"replace in a linked folder", files.createTemporary(throughLink).status()},
      {"rename into a linked folder", files.rename(drive / "wtools/db.fil", throughLink)},
      {"rename out of a linked folder", files.rename(throughLink, drive / "wtools/x.fil")},
      {"remove in a linked folder", files.remove(throughLink)},
      {"sync a linked folder", files.syncFolder(drive / "wtools/outdir")},
      {"a path outside the drive",
       files.openExisting(outside / "db.fil", FileAccess::Read).status()},
      {"a path beside the drive", files.createEmpty(drive.path() + "x/db.fil")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(refused(c.status))
        << c.what << ": " << (c.status.ok() ? "done" : describe(c.status.error()));
  }
  EXPECT_FALSE(files.folderExists(drive / "wtools/outdir"));
  EXPECT_EQ(drive.read("wtools/db.fil"), "inside");
  EXPECT_FALSE(drive.exists("wtools/x.fil"));
  // The same four names as at the start: no refused replacement left a temporary behind.
  EXPECT_EQ(drive.entries("wtools"),
            (std::vector<std::string>{"db.fil", "in.fil", "out.fil", "outdir"}));
}

TEST_F(DriveFilesTest, ASymlinkThatStaysInsideIsFollowed) {
  HostResult<FileHandle> opened = files.openExisting(drive / "wtools/in.fil", FileAccess::Read);
  ASSERT_TRUE(opened.ok());
  std::uint8_t bytes[16];
  HostResult<std::size_t> count = files.read(*opened, bytes, sizeof bytes);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), *count), "inside");
  files.close(*opened);
}

TEST_F(DriveFilesTest, OnlyRegularFilesOpenAndNoneHangs) {
  // Opening a FIFO normally blocks until another process opens the other end, which is the hang
  // this test guards against.
  ASSERT_EQ(::mkfifo((drive / "wtools/fifo.fil").c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = drive / "wtools/sock.fil";
  // Strictly less, so that one zero byte of the cleared address remains after the copied path and
  // ends it.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  // Binding is what creates the socket's entry in wtools; nothing listens on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // An open that blocks ends the test here rather than hanging it.
  ::alarm(10);
  struct Case {
    const char* name;
    int expected;
  };
  // FIFO and socket must give the same EPERM with each way of access, whatever the system's own
  // open would report for them.
  const Case cases[] = {{"wtools/fifo.fil", EPERM}, {"wtools/sock.fil", EPERM}, {"wtools", EISDIR}};
  for (const Case& c : cases) {
    for (FileAccess access : {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite}) {
      HostResult<FileHandle> opened = files.openExisting(drive / c.name, access);
      EXPECT_TRUE(opened.failedWith(HostErrorKind::Denied)) << c.name;
      EXPECT_EQ(codeOf(opened), c.expected) << c.name;
    }
    EXPECT_EQ(codeOf(files.createTemporary(drive / c.name)), c.expected) << c.name;
  }
  ::alarm(0);
  ::close(sock);
  // Refused targets must not leave a temporary next to them either.
  EXPECT_EQ(drive.entries("wtools"), (std::vector<std::string>{"db.fil", "fifo.fil", "in.fil",
                                                               "out.fil", "outdir", "sock.fil"}));
}

TEST_F(DriveFilesTest, ATemporaryTakesTheTargetsModeWithoutSetIdBits) {
  struct Case {
    std::optional<mode_t> target;  // nullopt: no target yet
    mode_t expected;
  };
  // With no target the temporary is private (0600). Otherwise the permission bits are copied and
  // the set-id bits dropped: 04755 gives 0755 and 02640 gives 0640.
  const Case cases[] = {
      {std::nullopt, 0600}, {0600, 0600}, {0644, 0644}, {04755, 0755}, {02640, 0640},
  };
  // The target left by the previous round is unlinked first, so that the mode comes from this case
  // alone.
  for (const Case& c : cases) {
    const std::string target = drive / "wtools/new.fil";
    ::unlink(target.c_str());
    if (c.target) drive.write("wtools/new.fil", "old", *c.target);
    HostResult<TemporaryFile> made = files.createTemporary(target);
    ASSERT_TRUE(made.ok());
    files.close(made->handle);
    const std::string& temporary = made->path;
    // The temporary lies in the target's own folder. A rename cannot cross file systems, and
    // staying in one folder keeps the replacement a single step.
    EXPECT_EQ(temporary.substr(0, temporary.rfind('/') + 1), drive / "wtools/");
    // Ties the names made here to the pattern used to recognise them; the bare file name is
    // passed, without its folder.
    EXPECT_TRUE(temporaryNameMatches(temporary.substr(temporary.rfind('/') + 1), "new.fil"))
        << temporary;
    EXPECT_TRUE(files.rename(temporary, target).ok());
    // Renaming moves the file together with its mode, so the target ends up with the mode the
    // temporary was given.
    EXPECT_EQ(drive.modeOf("wtools/new.fil"), c.expected) << std::oct << c.target.value_or(0);
  }
}

}  // namespace
}  // namespace vortim

namespace vortim {
namespace {

// A file with a second name: writing it would change the other file, and
// replacing it would split the two.
TEST_F(DriveFilesTest, AFileWithMoreThanOneLinkIsRefusedAndTheOtherKeepsItsBytes) {
  // A separate folder, because TearDown insists that outside holds nothing but db.fil.
  ScratchFolder other;
  other.write("kept.txt", "someone else's bytes", 0600);
  // The two links cover both directions: a file from elsewhere given a name in the drive, and the
  // drive's own file given a name elsewhere. The link count belongs to the file and not to a name,
  // so both look the same from inside. Both folders must be on one file system for the links to be
  // made.
  std::filesystem::create_hard_link(other / "kept.txt", drive / "wtools/ndb.fil");
  std::filesystem::create_hard_link(drive / "wtools/db.fil", other / "second-name");
  for (const char* name : {"wtools/ndb.fil", "wtools/db.fil"}) {
    for (FileAccess access : {FileAccess::Read, FileAccess::Write, FileAccess::ReadWrite}) {
      EXPECT_TRUE(files.openExisting(drive / name, access).failedWith(HostErrorKind::Denied))
          << name;
    }
    // A replacement is refused before its temporary exists, or at least leaves none, as the
    // listing below shows.
    EXPECT_TRUE(files.createTemporary(drive / name).failedWith(HostErrorKind::Denied)) << name;
  }
  EXPECT_EQ(other.read("kept.txt"), "someone else's bytes");
  EXPECT_EQ(drive.read("wtools/db.fil"), "inside");
  EXPECT_EQ(drive.entries("wtools"),
            (std::vector<std::string>{"db.fil", "in.fil", "ndb.fil", "out.fil", "outdir"}));
}

}  // namespace
}  // namespace vortim
