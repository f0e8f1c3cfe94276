/*
 * Tries removeLeftoverTemporaries on drives built in scratch folders and checks what it deletes
 * and what it spares. Data files are handed in as DOS paths, and their temporaries are looked for
 * in the folder that the path names; the interpreter's own temporaries at the top of the drive go
 * without being named. A matching name is not enough: kind, folder and owner count too.
 */
#include "host/drive_c/drive_c_leftovers.h"

#include <gtest/gtest.h>

#include <functional>

#include "fakes/other_user.h"
#include "fakes/scratch_folder.h"

namespace vortim {
namespace {

constexpr std::string_view kDataFiles[] = {"c:\\wtools\\db.fil", "c:\\wtools\\ndb.fil",
                                           "c:\\wtools\\dbbkup.fil"};

TEST(RemoveLeftoverTemporaries, OnlyRegularTemporariesOfTheDataFilesGo) {
  ScratchFolder outside;
  outside.write(".db.fil.Lnk001", "outside", 0644);
  ScratchFolder drive;
  drive.makeFolder("wtools");
  struct Entry {
    std::string name;
    enum { File, Symlink, Folder } kind;
    bool removed;
  };
  // The suffix must be six letters or digits: Ab12C has five, Ab12Cd7 seven and Ab-2Cd a hyphen,
  // so those files stay. The last two names fit and stay because of their kind alone.
  const Entry entries[] = {
      {".db.fil.Ab12Cd", Entry::File, true},     {".ndb.fil.000000", Entry::File, true},
      {".dbbkup.fil.zzzzzz", Entry::File, true}, {".db.fil.Ab12C", Entry::File, false},
      {".db.fil.Ab12Cd7", Entry::File, false},   {".db.fil.Ab-2Cd", Entry::File, false},
      {".other.fil.Ab12Cd", Entry::File, false}, {"db.fil", Entry::File, false},
      {"ndb.fil", Entry::File, false},           {".vortim.lock", Entry::File, false},
      {".db.fil.Lnk001", Entry::Symlink, false}, {".db.fil.Dir001", Entry::Folder, false},
  };
  for (const Entry& e : entries) {
    std::string path = "wtools/" + e.name;
    if (e.kind == Entry::File) drive.write(path, "ssn");
    // The target exists outside under the same name, so a removal that followed the link would
    // show there as a lost file.
    if (e.kind == Entry::Symlink) drive.link(path, outside / e.name);
    if (e.kind == Entry::Folder) drive.makeFolder(path);
  }
  drive.write(".db.fil.Ab12Cd", "not in wtools");

  removeLeftoverTemporaries(drive.path(), kDataFiles);

  for (const Entry& e : entries) EXPECT_EQ(drive.exists("wtools/" + e.name), !e.removed) << e.name;
  EXPECT_TRUE(drive.exists(".db.fil.Ab12Cd"));
  EXPECT_EQ(outside.read(".db.fil.Lnk001"), "outside");
}

TEST(RemoveLeftoverTemporaries, AnInterruptedRefreshOfTheInterpreterLeavesNothingBehind) {
  ScratchFolder drive;
  drive.makeFolder("wtools");
  drive.write("COMMAND.COM", "interpreter", 0700);
  drive.write(".COMMAND.COM.Ab12Cd", "half a new one", 0600);
  // The marker's own name begins with a dot and the temporary's prefix adds another, hence two.
  drive.write("..vortim-interpreter.Zz99Yy", "half a marker", 0600);
  drive.write("wtools/.COMMAND.COM.Ab12Cd", "not where the interpreter is");
  removeLeftoverTemporaries(drive.path());
  EXPECT_EQ(drive.entries(), (std::vector<std::string>{"COMMAND.COM", "wtools"}));
  EXPECT_EQ(drive.entries("wtools"), std::vector<std::string>{".COMMAND.COM.Ab12Cd"});
}

TEST(RemoveLeftoverTemporaries, WhatAnotherUserMadeIsNeverRemoved) {
  SKIP_WITHOUT_OTHER_USER();
  ScratchFolder drive;
  drive.makeFolder("wtools");
  // Name and folder are ones that would be removed in the tests above; the owner is the sole
  // difference.
  drive.write("wtools/.db.fil.Ab12Cd", "theirs");
  drive.write(".COMMAND.COM.Ab12Cd", "theirs");
  ASSERT_EQ(::chown((drive / "wtools/.db.fil.Ab12Cd").c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chown((drive / ".COMMAND.COM.Ab12Cd").c_str(), kOtherUser, kOtherGroup), 0);
  removeLeftoverTemporaries(drive.path(), kDataFiles);
  EXPECT_EQ(drive.read("wtools/.db.fil.Ab12Cd"), "theirs");
  EXPECT_EQ(drive.read(".COMMAND.COM.Ab12Cd"), "theirs");
}

TEST(RemoveLeftoverTemporaries, TheCallerNamesTheFilesAndTheirFolders) {
  ScratchFolder drive;
  drive.makeFolder("wtools");
  drive.makeFolder("other");
  drive.write("wtools/.db.fil.Ab12Cd", "ssn");
  drive.write("wtools/.ndb.fil.Ab12Cd", "ssn");
  drive.write("other/.x.fil.Ab12Cd", "ssn");
  drive.write(".top.fil.Ab12Cd", "ssn");
  // Either case of the drive letter, either slash and a path without a letter all lead to this
  // drive. The d: path does not, so db.fil's temporary in wtools stays.
  const std::string_view named[] = {"c:\\wtools\\ndb.fil", "C:/other/x.fil", "\\top.fil",
                                    "d:\\wtools\\db.fil"};
  removeLeftoverTemporaries(drive.path(), named);
  EXPECT_TRUE(drive.exists("wtools/.db.fil.Ab12Cd"));
  EXPECT_FALSE(drive.exists("wtools/.ndb.fil.Ab12Cd"));
  EXPECT_FALSE(drive.exists("other/.x.fil.Ab12Cd"));
  EXPECT_FALSE(drive.exists(".top.fil.Ab12Cd"));
}

TEST(RemoveLeftoverTemporaries, ADriveWithoutWtoolsIsLeftAlone) {
  ScratchFolder scratch;
  // A drive that does not exist must simply be passed over.
  removeLeftoverTemporaries(scratch / "none", kDataFiles);
  scratch.write(".db.fil.Ab12Cd", "beside wtools");
  removeLeftoverTemporaries(scratch.path(), kDataFiles);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{".db.fil.Ab12Cd"});
}

}  // namespace
}  // namespace vortim
