// What a second account could do through the names on the way to drive C,
// through symlinks inside it, and through the interpreter the program copies
// in, tried by each of two other users: nothing they control is run, written
// or made, and the run says why it refuses.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/other_user.h"
#include "fakes/refusal_text.h"
#include "fakes/scratch_folder.h"
#include "host/descriptors/unique_fd.h"
#include "host/drive_c/drive_c_setup.h"
#include "host/drive_c/drive_c_start.h"
#include "host/files/files.h"
#include "host/processes/processes.h"

namespace {

// The window between a check and the making of a folder, widened as far as
// it goes: the attacker moves right before each folder is made.
std::function<void(std::string_view)> beforeMakingAFolder;

template <typename Real>
Real realFunction(const char* name) {
  return reinterpret_cast<Real>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int mkdirat(int fd, const char* path, mode_t mode) {
  static auto real = realFunction<int (*)(int, const char*, mode_t)>("mkdirat");
  if (beforeMakingAFolder) beforeMakingAFolder(path);
  return real(fd, path, mode);
}

extern "C" int mkdir(const char* path, mode_t mode) {
  static auto real = realFunction<int (*)(const char*, mode_t)>("mkdir");
  if (beforeMakingAFolder) beforeMakingAFolder(path);
  return real(path, mode);
}

namespace vortim {
namespace {

const uid_t kAttackers[] = {kOtherUser, kSecondUser};

TEST(TrustRuleAttacks, AnInterpreterSwappedWhereOthersWriteIsNeverCopiedInOrRun) {
  SKIP_WITHOUT_OTHER_USER();
  for (uid_t attacker : kAttackers) {
    SharedScratch scratch;
    auto saying = [&](const std::string& word) {
      return "#!/bin/sh\necho " + word + " > '" + (scratch / "said") + "'\n";
    };
    scratch.makeFolder("good", 0755);
    scratch.write("good/vortim-command", saying("one"), 0755);
    // Root's install, but its helpers folder is open to everyone.
    scratch.makeFolder("libexec/vortim", 0755);
    ::chmod((scratch / "libexec/vortim").c_str(), 0777);
    const std::string source = scratch / "libexec/vortim/vortim-command";
    scratch.write("libexec/vortim/vortim-command", saying("two"), 0755);
    ASSERT_TRUE(asUser(attacker, [&] {
      return ::unlink(source.c_str()) == 0 && put(source, touching(scratch / "ran-theirs"), 0755);
    }));

    // Before a refresh: the drive keeps its copy and the start says why.
    const std::string drive = scratch / "drive_c";
    ASSERT_TRUE(prepareDriveC(drive, scratch / "good/vortim-command", "db.fil").ok());
    {
      DriveCStart start = startDriveC(drive, source, "c:\\wtools\\db.fil", {});
      ASSERT_EQ(refusalText(start.allowed), "") << attacker;
      EXPECT_NE(failureText(start.refreshed).find("writable by group or others"), std::string::npos)
          << attacker << ": " << failureText(start.refreshed);
      PosixProcessRunner runner(drive, start.drive.descriptor(), start.lock.descriptor());
      EXPECT_EQ(runner.run(drive + "/COMMAND.COM", "/C x").start, StartResult::Ran);
    }
    EXPECT_EQ(scratch.read("drive_c/COMMAND.COM"), saying("one")) << attacker;
    EXPECT_EQ(scratch.read("said"), "one\n") << attacker;

    // Before a first preparation: no drive is made from it.
    DriveCStart first = startDriveC(scratch / "new_c", source, "c:\\wtools\\db.fil", {});
    EXPECT_NE(refusalText(first.allowed).find("writable by group or others"), std::string::npos)
        << attacker << ": " << refusalText(first.allowed);
    EXPECT_FALSE(first.drive.held());
    EXPECT_FALSE(scratch.exists("new_c"));
    EXPECT_FALSE(scratch.exists("ran-theirs"));
  }
}

TEST(TrustRuleAttacks, AnInterpreterRootInstalledPrivatelyServesAnOrdinaryUser) {
  SKIP_WITHOUT_OTHER_USER();
  SharedScratch scratch;
  scratch.makeFolder("libexec", 0755);
  scratch.write("libexec/vortim-command", "#!/bin/sh\n", 0755);
  scratch.makeFolder("home", 0700);
  ASSERT_EQ(::chown((scratch / "home").c_str(), kSecondUser, kSecondUser), 0);
  EXPECT_TRUE(asUser(kSecondUser, [&] {
    DriveCStart start = startDriveC(scratch / "home/drive_c", scratch / "libexec/vortim-command",
                                    "c:\\wtools\\db.fil", {});
    return start.allowed.ok() && start.drive.held();
  }));
  EXPECT_EQ(scratch.read("home/drive_c/COMMAND.COM"), "#!/bin/sh\n");
}

TEST(TrustRuleAttacks, SymlinksIntoAFolderOthersWriteLeadNoRecordOutside) {
  SKIP_WITHOUT_OTHER_USER();
  const std::string line = "\"SMITH\",\"\",\"\",\"\",\"\",\"\",\"123-45-6789\",0,\"\"\r\n";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  for (uid_t attacker : kAttackers) {
    SharedScratch scratch;
    const std::string drive = scratch / "drive_c";
    ASSERT_TRUE(prepareDriveC(drive, VORTIM_COMMAND_BINARY, "db.fil").ok());
    ::chmod(drive.c_str(), 0711);
    scratch.makeFolder("drive_c/pub", 0777);

    // db.fil as a symlink to a file there, which its owner then watches.
    ::unlink((drive + "/wtools/db.fil").c_str());
    scratch.link("drive_c/wtools/db.fil", "../pub/db.fil");
    ASSERT_TRUE(asUser(attacker, [&] { return put(drive + "/pub/db.fil", "", 0666); }));
    {
      UniqueFd held = openFolder(drive);
      PosixFileSystem files(drive, held.get());
      HostResult<FileHandle> opened =
          files.openExisting(drive + "/wtools/db.fil", FileAccess::Write);
      if (opened) {
        EXPECT_TRUE(files.write(*opened, bytes, line.size()));
        files.close(*opened);
      }
      EXPECT_FALSE(opened.ok()) << attacker;
      if (!opened) {
        EXPECT_NE(describe(opened.error()).find("writable by group or others"), std::string::npos)
            << describe(opened.error());
      }
    }
    EXPECT_EQ(scratch.read("drive_c/pub/db.fil"), "") << attacker;

    // wtools as a symlink to a folder there: refused at the start, and a
    // swap of the folder during a run leads no write to the swapped one.
    ::unlink((drive + "/wtools/db.fil").c_str());
    ASSERT_EQ(::rename((drive + "/wtools").c_str(), (drive + "/pub/w").c_str()), 0);
    scratch.write("drive_c/pub/w/db.fil", "");
    scratch.link("drive_c/wtools", "pub/w");
    DriveCStart start = startDriveC(drive, VORTIM_COMMAND_BINARY, "c:\\wtools\\db.fil", {});
    EXPECT_NE(refusalText(start.allowed).find("writable by group or others"), std::string::npos)
        << attacker << ": " << refusalText(start.allowed);
    EXPECT_FALSE(start.drive.held());

    UniqueFd held = openFolder(drive);
    PosixFileSystem files(drive, held.get());
    ASSERT_TRUE(asUser(attacker, [&] {
      return ::rename((drive + "/pub/w").c_str(), (drive + "/pub/old").c_str()) == 0 &&
             ::mkdir((drive + "/pub/w").c_str(), 0777) == 0 &&
             put(drive + "/pub/w/db.fil", "", 0666);
    }));
    HostResult<FileHandle> opened = files.openExisting(drive + "/wtools/db.fil", FileAccess::Write);
    if (opened) {
      EXPECT_TRUE(files.write(*opened, bytes, line.size()));
      files.close(*opened);
    }
    EXPECT_FALSE(opened.ok()) << attacker;
    HostStatus created = files.createEmpty(drive + "/wtools/new.fil");
    EXPECT_FALSE(created.ok()) << attacker;
    EXPECT_EQ(scratch.read("drive_c/pub/w/db.fil"), "") << attacker;
    EXPECT_EQ(scratch.entries("drive_c/pub/w"), std::vector<std::string>{"db.fil"}) << attacker;
  }
}

// `tmp`, which anyone may write (sticky, as /tmp is), and `victim`, where
// an attacker points: root's own, it stands in for /etc.
class VictimBehindSharedTmp : public SharedScratch {
 public:
  VictimBehindSharedTmp() {
    makeFolder("tmp", 01777);
    makeFolder("victim", 0755);
  }
};

void expectRefusedWithNothingMade(const DriveCStart& start, const VictimBehindSharedTmp& scratch,
                                  uid_t attacker) {
  EXPECT_NE(refusalText(start.allowed).find("refusing to use drive C: "), std::string::npos)
      << attacker << ": " << refusalText(start.allowed);
  EXPECT_FALSE(start.drive.held());
  EXPECT_TRUE(scratch.entries("victim").empty()) << attacker;
}

TEST(TrustRuleAttacks, ADriveCNamedThroughAnotherUsersFolderIsRefusedAndNothingMadeThere) {
  SKIP_WITHOUT_OTHER_USER();
  for (uid_t attacker : kAttackers) {
    VictimBehindSharedTmp scratch;
    ASSERT_TRUE(asUser(attacker, [&] {
      return ::mkdir((scratch / "tmp/x").c_str(), 0755) == 0 &&
             ::symlink((scratch / "victim").c_str(), (scratch / "tmp/x/rec").c_str()) == 0;
    }));
    DriveCStart start =
        startDriveC(scratch / "tmp/x/rec/drive_c", VORTIM_COMMAND_BINARY, "c:\\wtools\\db.fil", {});
    expectRefusedWithNothingMade(start, scratch, attacker);
  }
}

TEST(TrustRuleAttacks, TheFirstPreparationRacedInASharedFolderMakesNothingWhereOthersPoint) {
  SKIP_WITHOUT_OTHER_USER();
  for (uid_t attacker : kAttackers) {
    VictimBehindSharedTmp scratch;
    const std::string shared = scratch / "tmp/new";
    // Passed at the check, then taken by the attacker just before it is made.
    bool moved = false;
    beforeMakingAFolder = [&](std::string_view path) {
      if (moved || !(path == "new" || path == shared)) return;
      moved = asUser(attacker,
                     [&] { return ::symlink((scratch / "victim").c_str(), shared.c_str()) == 0; });
    };
    DriveCStart start =
        startDriveC(shared + "/drive_c", VORTIM_COMMAND_BINARY, "c:\\wtools\\db.fil", {});
    beforeMakingAFolder = nullptr;
    EXPECT_TRUE(moved) << attacker;
    expectRefusedWithNothingMade(start, scratch, attacker);
  }
}

}  // namespace
}  // namespace vortim
