/*
 * Checks who may own and write the things a drive C depends on, using real folders, modes and
 * symlinks. The first tests give a whole drive to checkDriveC and compare the refusal text. The
 * later ones call openTrusted, first beneath an open root descriptor, where nothing may lead
 * outside, and then on absolute paths without one, where the folders and symlinks on the way are
 * judged. A failed open carries an errno value and, when a trust rule was broken, a refusal; the
 * tests keep these two apart. Tests that hand files to another account are skipped where that
 * cannot be done.
 */
#include "host/drive_c/drive_c_trust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "fakes/other_user.h"
#include "fakes/refusal_text.h"
#include "fakes/scratch_folder.h"

namespace vortim {
namespace {

// A drive C as preparation makes it, owned by the user running the test.
void prepare(const ScratchFolder& drive) {
  ::chmod(drive.path().c_str(), 0700);
  drive.makeFolder("wtools");
  drive.write("COMMAND.COM", "#!/bin/true\n", 0700);
}

TEST(DistrustOfDriveC, OwnerAndWritersOfTheDriveWtoolsAndInterpreter) {
  // Real targets for the two symlinks that lead out, so those cases are refused for where they
  // lead and not because the target is missing.
  ScratchFolder outside;
  outside.makeFolder("wtools");
  outside.write("COMMAND.COM", "elsewhere", 0700);
  struct Case {
    const char* what;
    std::function<void(const ScratchFolder&)> change;
    std::string path;     // relative to the drive; the one named
    std::string because;  // empty: the drive may be used
  };
  const std::string writable =
      " is writable by group or others; make it private with: chmod go-w '";
  // Reading by others is allowed and writing is not: 0755 passes, while 0770 gives the group write
  // and 0703 gives it to others. A missing wtools or interpreter passes too, since this check does
  // not demand a complete drive.
  const Case cases[] = {
      {"as prepared", [](const ScratchFolder&) {}, "", ""},
      {"readable by others", [](const ScratchFolder& d) { ::chmod(d.path().c_str(), 0755); }, "",
       ""},
      {"no wtools", [](const ScratchFolder& d) { ::rmdir((d / "wtools").c_str()); }, "", ""},
      {"no interpreter", [](const ScratchFolder& d) { ::unlink((d / "COMMAND.COM").c_str()); }, "",
       ""},
      {"drive writable by group", [](const ScratchFolder& d) { ::chmod(d.path().c_str(), 0770); },
       "", writable},
      {"wtools writable by others",
       [](const ScratchFolder& d) { ::chmod((d / "wtools").c_str(), 0703); }, "/wtools", writable},
      {"interpreter writable by others",
       [](const ScratchFolder& d) { ::chmod((d / "COMMAND.COM").c_str(), 0777); }, "/COMMAND.COM",
       writable},
      {"wtools leads out",
       [&](const ScratchFolder& d) {
         ::rmdir((d / "wtools").c_str());
         d.link("wtools", outside / "wtools");
       },
       "/wtools", " is a symlink that leads out of "},
      {"interpreter leads out",
       [&](const ScratchFolder& d) {
         ::unlink((d / "COMMAND.COM").c_str());
         d.link("COMMAND.COM", outside / "COMMAND.COM");
       },
       "/COMMAND.COM", " is a symlink that leads out of "},
  };
  for (const Case& c : cases) {
    // A new drive for each case keeps one change from showing up in the next.
    ScratchFolder drive;
    prepare(drive);
    c.change(drive);
    std::string message = refusalText(checkDriveC(drive.path(), runningUser()));
    if (c.because.empty()) {
      EXPECT_EQ(message, "") << c.what;
    } else {
      // Position 0 means the message starts with this text; what follows it is not compared. For
      // the 0703 case it must open with the drive's path, then /wtools, then the words about being
      // writable.
      EXPECT_EQ(message.find("refusing to use drive C: " + drive.path() + c.path + c.because), 0u)
          << c.what << ": " << message;
    }
  }
}

TEST(DistrustOfDriveC, EverythingMustBelongToTheRunningUser) {
  ScratchFolder drive;
  prepare(drive);
  // Giving files away needs privilege, so the test changes the other side of the comparison
  // instead: the files stay with the running user, say 1000, and the check is told that 1001 runs
  // the program.
  const std::uint32_t someoneElse = runningUser() + 1;
  // Named by login name, and no advice to take over another's files.
  EXPECT_EQ(refusalText(checkDriveC(drive.path(), someoneElse)),
            "refusing to use drive C: " + drive.path() + " belongs to " + userName(runningUser()) +
                ", not to " + userName(someoneElse) + " who runs the program; run the program as " +
                userName(runningUser()) +
                " to use it, or point VORTIM_DRIVE_C at a drive C of your own");
  // Only the files the program relies on are looked at.
  drive.write("wtools/db.fil", "", 0666);
  // The database is created with mode 0666, yet the drive passes. Its own mode is judged when it
  // is opened as a data file, not here.
  EXPECT_EQ(refusalText(checkDriveC(drive.path(), runningUser())), "");
}

TEST(DistrustOfDriveC, AMissingDrivePassesAndAFileInItsPlaceDoesNot) {
  ScratchFolder scratch;
  // A drive that does not exist yet is no reason to refuse, which leaves room for a first
  // preparation.
  EXPECT_EQ(refusalText(checkDriveC(scratch / "drive_c", runningUser())), "");
  scratch.write("drive_c", "not a folder");
  EXPECT_EQ(refusalText(checkDriveC(scratch / "drive_c", runningUser()))
                .find("refusing to use drive C: " + (scratch / "drive_c") + " is not a folder"),
            0u);
}

TEST(DistrustOfDriveC, TheFixQuotesThePathForTheShell) {
  ScratchFolder scratch;
  // The mode is there to provoke the chmod advice, and the name holds both a quote and a space to
  // test how that advice is quoted.
  scratch.makeFolder("it's c", 0777);
  std::string message = refusalText(checkDriveC(scratch / "it's c", runningUser()));
  // Inside single quotes a shell cannot escape a quote, so the text closes them, adds \' and opens
  // them again: it's c becomes 'it'\''s c'.
  EXPECT_NE(message.find("chmod go-w '" + scratch.path() + "/it'\\''s c'"), std::string::npos)
      << message;
}

// Holds a drive with symlinks of each sort, some staying inside and some leading out, and a
// descriptor on its top folder that the opens start from.
class OpenTrustedBeneath : public ::testing::Test {
 protected:
  void SetUp() override {
    outside.write("secret", "secret");
    drive.makeFolder("wtools");
    drive.write("wtools/db.fil", "db");
    drive.link("wtools/in", "db.fil");
    drive.link("wtools/up", "../wtools/db.fil");
    drive.link("wtools/dirlink", "../wtools");
    drive.link("wtools/out", outside / "secret");
    // substr(5) drops the leading "/tmp/". With the other folder at /tmp/abc the target is
    // ../../abc/secret, which climbs from wtools past the drive to /tmp and down again: a relative
    // way out, beside the absolute one above.
    drive.link("wtools/rel-out", "../../" + outside.path().substr(5) + "/secret");
    drive.link("wtools/outdir", outside.path());
    drive.link("wtools/abs-in", drive / "wtools/db.fil");
    // O_PATH is enough here, as the descriptor only serves as the starting point for other opens
    // and is never read.
    root = UniqueFd(::open(drive.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root.valid());
  }

  // Passes the root both as a descriptor and as a path. Callers give names relative to the drive,
  // while refusals spell out the full path.
  TrustedOpen open(const std::string& path, TrustedKind kind, int flags, mode_t mode = 0) {
    return openTrusted(root.get(), drive.path(), path, kind, flags, rule, mode);
  }

  ScratchFolder drive;
  ScratchFolder outside;
  UniqueFd root;
  TrustRule rule{runningUser(), false};
};

TEST_F(OpenTrustedBeneath, SymlinksThatStayInsideAreFollowedAndNothingLeadsOut) {
  struct Case {
    const char* path;
    int error;  // 0: opens the file holding "db" (or the folder)
  };
  // What counts is where the walk goes, not whether it contains "..": wtools/up steps back to the
  // drive and into wtools again, so it opens, while wtools/../../secret steps back to the drive
  // and then above it, so it gets EXDEV.
  const Case cases[] = {
      {"wtools/db.fil", 0},
      {"./wtools//db.fil", 0},
      {".", 0},
      {"wtools/in", 0},
      {"wtools/up", 0},
      {"wtools/dirlink/db.fil", 0},
      {"wtools/out", EXDEV},
      {"wtools/rel-out", EXDEV},
      {"wtools/outdir/secret", EXDEV},
      // An absolute symlink is refused even when it points back inside.
      {"wtools/abs-in", EXDEV},
      {"../secret", EXDEV},
      {"wtools/../../secret", EXDEV},
      {"/etc/passwd", EXDEV},
      {"wtools/none", ENOENT},
      {"wtools/db.fil/x", ENOTDIR},
  };
  for (const Case& c : cases) {
    // The kind has to match what is found, so the one case that names a folder asks for a folder.
    bool folder = std::string_view(c.path) == ".";
    TrustedOpen opened =
        open(c.path, folder ? TrustedKind::Folder : TrustedKind::DataFile, O_RDONLY);
    if (c.error != 0) {
      EXPECT_FALSE(opened.ok()) << c.path;
      EXPECT_EQ(opened.error, c.error) << c.path << ": " << refusalText(opened.refusal);
      // Leaving the drive is a refusal with a text to show. ENOENT and ENOTDIR are ordinary
      // failures and come without one.
      EXPECT_EQ(opened.refusal.has_value(), c.error == EXDEV) << c.path;
      continue;
    }
    ASSERT_TRUE(opened.ok()) << c.path << ": " << std::strerror(opened.error)
                             << refusalText(opened.refusal);
    if (!folder) {
      // The zeroed buffer is longer than the two bytes in the file, so what is read stays
      // terminated for the string comparison.
      char bytes[8] = {};
      EXPECT_EQ(::read(opened.fd.get(), bytes, sizeof bytes), 2) << c.path;
      EXPECT_STREQ(bytes, "db") << c.path;
    }
  }
}

TEST_F(OpenTrustedBeneath, CreatingNeverFollowsALinkOut) {
  EXPECT_FALSE(open("wtools/outdir/new", TrustedKind::DataFile, O_WRONLY | O_CREAT, 0600).ok());
  // With O_TRUNC, merely opening the target would empty it, so the content is checked below as
  // well as the list of names.
  EXPECT_FALSE(open("wtools/out", TrustedKind::DataFile, O_WRONLY | O_CREAT | O_TRUNC, 0600).ok());
  EXPECT_EQ(outside.entries(), std::vector<std::string>{"secret"});
  EXPECT_EQ(outside.read("secret"), "secret");
  // O_EXCL fails on a name that already exists, so success shows that this call made the file, and
  // the mode below is the one it asked for.
  TrustedOpen made = open("wtools/new", TrustedKind::DataFile, O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_TRUE(made.ok());
  EXPECT_EQ(drive.modeOf("wtools/new"), 0600u);
}

TEST_F(OpenTrustedBeneath, WhatIsOpenedAtTheEndIsTheOperatorsOwnAndPrivate) {
  // The chown and lchown calls below give files to another account, which takes privilege.
  SKIP_WITHOUT_OTHER_USER();
  drive.write("wtools/open.fil", "x", 0666);
  // A second name raises the link count of db.fil to 2. The file's owner and mode stay as they
  // were, so the count alone gets it refused.
  ASSERT_EQ(::link((drive / "wtools/db.fil").c_str(), (drive / "wtools/second").c_str()), 0);
  drive.write("wtools/theirs.fil", "x", 0600);
  ASSERT_EQ(::chown((drive / "wtools/theirs.fil").c_str(), kOtherUser, kOtherGroup), 0);
  // The folder is open to everyone. It is reached both directly and through a symlink in wtools,
  // and both ways must be refused because of the folder.
  drive.makeFolder("pub", 0777);
  drive.write("pub/db.fil", "x");
  drive.link("wtools/through-pub", "../pub/db.fil");
  ASSERT_EQ(::symlink("db.fil", (drive / "wtools/their-link").c_str()), 0);
  // lchown changes the symlink itself. Plain chown would follow it and give away db.fil, and the
  // case would then test something else.
  ASSERT_EQ(::lchown((drive / "wtools/their-link").c_str(), kOtherUser, kOtherGroup), 0);
  struct Case {
    const char* path;
    std::string refusal;  // its start
  };
  const std::string nobody = userName(kOtherUser);
  // The slash operator binds before the plus, and adjacent literals are joined first, so the
  // message text can follow the file name within one literal.
  const Case cases[] = {
      {"wtools/open.fil", drive / "wtools/open.fil is writable by group or others; make it "
                                  "private with: chmod go-w '" +
                              (drive / "wtools/open.fil'")},
      {"wtools/db.fil", drive / "wtools/db.fil has 2 names (hard links)"},
      {"wtools/theirs.fil", drive / "wtools/theirs.fil belongs to " + nobody + ", not to " +
                                userName(runningUser()) + " who runs the program"},
      {"wtools/through-pub", "the folder " + (drive / "pub") + " is writable by group or others"},
      {"pub/db.fil", "the folder " + (drive / "pub") + " is writable by group or others"},
      {"wtools/their-link",
       drive / "wtools/their-link is a symlink that belongs to " + nobody + ", who could point it"},
  };
  for (const Case& c : cases) {
    TrustedOpen opened = open(c.path, TrustedKind::DataFile, O_RDWR);
    EXPECT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(refusalText(opened.refusal).find(c.refusal), 0u)
        << c.path << ": " << refusalText(opened.refusal);
  }
  // A folder, a program: no link count asked of them.
  EXPECT_TRUE(open("wtools/db.fil", TrustedKind::Program, O_PATH).ok());
  // O_PATH by itself would open either type, so these two errors come from the kind that was asked
  // for.
  EXPECT_EQ(open("wtools", TrustedKind::DataFile, O_PATH).error, EISDIR);
  EXPECT_EQ(open("wtools/db.fil", TrustedKind::Folder, O_PATH).error, ENOTDIR);
}

TEST(OpenTrustedFromRoot, EveryFolderAndSymlinkOnTheWayIsTheOperatorsOrRoots) {
  SKIP_WITHOUT_OTHER_USER();
  ScratchFolder scratch;  // root's, 0700, in /tmp: a sticky folder of root's
  const TrustRule rule{runningUser(), false};
  scratch.makeFolder("own/drive_c");
  scratch.makeFolder("shared", 0777);
  scratch.makeFolder("shared/drive_c");
  // The sticky bit lets only an entry's owner, the folder's owner or root rename or remove it.
  // Others can write here but cannot swap drive_c, so this folder is accepted although the equally
  // writable one without the bit is not.
  scratch.makeFolder("sticky", 01777);
  scratch.makeFolder("sticky/drive_c");
  scratch.makeFolder("theirs/drive_c");
  ASSERT_EQ(::chown((scratch / "theirs").c_str(), kOtherUser, kOtherGroup), 0);
  scratch.link("own/link", scratch / "own/drive_c");
  scratch.link("own/relative", "drive_c");
  // The same mode as the sticky folder above, but given to another user. The bit does not bind a
  // folder's owner, who could still replace drive_c, so this one is refused.
  scratch.makeFolder("nobodys-tmp", 01777);
  ASSERT_EQ(::chown((scratch / "nobodys-tmp").c_str(), kOtherUser, kOtherGroup), 0);
  scratch.makeFolder("nobodys-tmp/drive_c");
  // The target is the good folder that other cases open, so only the symlink's owner can be the
  // reason for the refusal.
  ASSERT_EQ(::symlink((scratch / "own/drive_c").c_str(), (scratch / "sticky/their-link").c_str()),
            0);
  ASSERT_EQ(::lchown((scratch / "sticky/their-link").c_str(), kOtherUser, kOtherGroup), 0);
  scratch.link("sticky/dangling", scratch / "sticky/nowhere");
  const std::string nobody = userName(kOtherUser);
  struct Case {
    std::string path;
    std::string refusal;  // its start; empty: it opens
  };
  const Case cases[] = {
      {scratch / "own/drive_c", ""},
      {scratch / "own/link", ""},
      {scratch / "own/relative/../drive_c", ""},
      {scratch / "sticky/drive_c", ""},
      {scratch / "shared/drive_c",
       "the folder " + (scratch / "shared") + " is writable by group or others"},
      {scratch / "theirs/drive_c", "the folder " + (scratch / "theirs") + " belongs to " + nobody},
      {scratch / "nobodys-tmp/drive_c",
       "the folder " + (scratch / "nobodys-tmp") + " belongs to " + nobody},
      {scratch / "sticky/their-link",
       (scratch / "sticky/their-link") + " is a symlink that belongs to " + nobody},
  };
  for (const Case& c : cases) {
    // With -1 there is no root to stay beneath, so absolute paths are taken, and own/link opens
    // although it is an absolute symlink of the sort refused beneath a root.
    TrustedOpen opened = openTrusted(-1, "", c.path, TrustedKind::Folder, O_PATH, rule);
    if (c.refusal.empty()) {
      EXPECT_TRUE(opened.ok()) << c.path << ": " << refusalText(opened.refusal) << opened.error;
    } else {
      EXPECT_FALSE(opened.ok()) << c.path;
      EXPECT_EQ(refusalText(opened.refusal).find(c.refusal), 0u)
          << c.path << ": " << refusalText(opened.refusal);
    }
  }
  // Missing: the last symlink on the way is named only when it leads nowhere.
  TrustedOpen dangling =
      openTrusted(-1, "", scratch / "sticky/dangling", TrustedKind::Folder, O_PATH, rule);
  EXPECT_EQ(dangling.error, ENOENT);
  // The symlink's own path is reported, not the missing target, so a caller can name the link that
  // leads nowhere.
  EXPECT_EQ(dangling.danglingVia, scratch / "sticky/dangling");
  TrustedOpen below =
      openTrusted(-1, "", scratch / "own/link/none", TrustedKind::Folder, O_PATH, rule);
  EXPECT_EQ(below.error, ENOENT);
  // Here own/link leads to a real folder and only the name below it is missing, so the link is not
  // blamed.
  EXPECT_EQ(below.danglingVia, "");
}

}  // namespace
}  // namespace vortim
