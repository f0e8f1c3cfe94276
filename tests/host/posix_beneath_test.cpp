/*
 * Checks that opening a path relative to a folder descriptor cannot lead out of that folder, be it
 * by "..", an absolute path or a symlink. The fixture builds one folder to serve as the root and a
 * second, outside it, holding a secret. A shared table goes through openBeneath and
 * openBeneathByWalk, with separate expected errors for the kernel's check and for the walk. The
 * last test covers pathBelow, which works on text alone.
 */
#include "host/descriptors/posix_beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "host/scratch_folder.h"

namespace vortim {
namespace {

bool kernelHasOpenat2() {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  // Opening "/" is a mere probe. A failure other than ENOSYS still means that the call exists.
  // errno is read only when the open failed, so the close above cannot have changed it.
  long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
  if (fd >= 0) ::close(static_cast<int>(fd));
  return fd >= 0 || errno != ENOSYS;
}

class BeneathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside.write("secret", "secret");
    drive.makeFolder("wtools");
    drive.write("wtools/db.fil", "db");
    drive.link("wtools/in", "db.fil");
    drive.link("wtools/up", "../wtools/db.fil");
    drive.link("wtools/dirlink", "../wtools");
    drive.link("wtools/out", outside / "secret");
    // From wtools, "../.." reaches the folder that holds the drive folder. substr(5) cuts off as
    // many characters as "/tmp/" has, so the link meets its target when both scratch folders lie
    // directly in /tmp.
    drive.link("wtools/rel-out", "../../" + outside.path().substr(5) + "/secret");
    drive.link("wtools/outdir", outside.path());
    drive.link("wtools/abs-in", drive / "wtools/db.fil");
    root = UniqueFd(::open(drive.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.valid());
  }

  ScratchFolder drive;
  ScratchFolder outside;
  UniqueFd root;
};

struct Case {
  const char* path;
  int byKernel;  // 0: opens the file holding "db" (or the folder)
  int byWalk;
};

// Symlinks that stay inside are followed where the kernel can check them;
// the walk cannot, so it refuses every one.
const Case kCases[] = {
    {"wtools/db.fil", 0, 0},
    {"./wtools//db.fil", 0, 0},
    {".", 0, 0},
    {"wtools/in", 0, ELOOP},
    {"wtools/up", 0, ELOOP},
    {"wtools/dirlink/db.fil", 0, ELOOP},
    {"wtools/out", EXDEV, ELOOP},
    {"wtools/rel-out", EXDEV, ELOOP},
    {"wtools/outdir/secret", EXDEV, ELOOP},
    // An absolute symlink is refused even when it points back inside.
    {"wtools/abs-in", EXDEV, ELOOP},
    {"../secret", EXDEV, EXDEV},
    {"wtools/../../secret", EXDEV, EXDEV},
    {"/etc/passwd", EXDEV, EXDEV},
    {"wtools/none", ENOENT, ENOENT},
    {"wtools/db.fil/x", ENOTDIR, ENOTDIR},
};

// The error comes in as a value, taken before a call in here can change errno. A folder is opened
// but not read, since reading one fails. The zeroed buffer is larger than the two bytes expected,
// so longer content would show in the count and "db" stays terminated.
void expectOpen(int fd, int error, int expected, const char* path, const char* how) {
  if (expected == 0) {
    ASSERT_GE(fd, 0) << how << " " << path << ": " << std::strerror(error);
    struct stat info;
    ASSERT_EQ(::fstat(fd, &info), 0);
    if (S_ISREG(info.st_mode)) {
      char bytes[8] = {};
      EXPECT_EQ(::read(fd, bytes, sizeof bytes), 2) << how << " " << path;
      EXPECT_STREQ(bytes, "db") << how << " " << path;
    }
    ::close(fd);
  } else {
    EXPECT_EQ(fd, -1) << how << " " << path;
    EXPECT_EQ(error, expected) << how << " " << path << ": " << std::strerror(error);
  }
}

TEST_F(BeneathTest, NothingLeadsOutOfTheFolder) {
  // Without openat2, openBeneath is held to the walk's column; the walk itself is tested on either
  // kind of kernel.
  const bool kernel = kernelHasOpenat2();
  for (const Case& c : kCases) {
    int fd = openBeneath(root.get(), c.path, O_RDONLY);
    expectOpen(fd, errno, kernel ? c.byKernel : c.byWalk, c.path, "openBeneath");
    fd = openBeneathByWalk(root.get(), c.path, O_RDONLY);
    expectOpen(fd, errno, c.byWalk, c.path, "openBeneathByWalk");
  }
}

TEST_F(BeneathTest, CreatingNeverFollowsALinkOut) {
  for (auto open : {&openBeneath, &openBeneathByWalk}) {
    int fd = open(root.get(), "wtools/outdir/new", O_WRONLY | O_CREAT, 0600);
    EXPECT_EQ(fd, -1);
    // O_TRUNC would empty the secret if the link were followed, which the list of entries would
    // not show; hence the check of its content below.
    fd = open(root.get(), "wtools/out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(fd, -1);
  }
  EXPECT_EQ(outside.entries(), std::vector<std::string>{"secret"});
  EXPECT_EQ(outside.read("secret"), "secret");
}

TEST_F(BeneathTest, OPathDoesNotOpenASymlinkItselfOnTheWalk) {
  // Clears an ELOOP left by an earlier call. On Linux, O_PATH with O_NOFOLLOW opens a symlink
  // itself instead of failing, so the walk has to refuse it in another way.
  errno = 0;
  EXPECT_EQ(openBeneathByWalk(root.get(), "wtools/in", O_PATH), -1);
  EXPECT_EQ(errno, ELOOP);
}

TEST(PathBelow, TheRestOfAPathUnderAFolder) {
  struct Row {
    const char* path;
    const char* folder;
    std::optional<std::string> expected;
  };
  // The folder must match by whole parts: "/dx/y" begins with the text "/d" but is not in it. The
  // folder itself gives ".", a path that can still be opened.
  const Row rows[] = {
      {"/d/wtools/db.fil", "/d", "wtools/db.fil"},
      {"/d//wtools", "/d", "wtools"},
      {"/d", "/d", "."},
      {"/d/", "/d", "."},
      {"/d/x", "/d/", "x"},
      {"/dx/y", "/d", std::nullopt},
      {"/e/x", "/d", std::nullopt},
      {"/x", "/", "x"},
      {"/", "/", "."},
      {"x", "/", std::nullopt},
      {"d/x", "d", "x"},
      {"/d/x", "", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pathBelow(row.path, row.folder), row.expected) << row.path << " in " << row.folder;
  }
}

}  // namespace
}  // namespace vortim
