/*
 * Lays out scratch folders as a drive C, calls removeLeftoverTemporaries with the drive folder and
 * a list of DOS paths, and checks which entries survive. Whether an entry goes depends on the
 * folder its DOS path names, on the data file's name inside the entry's own name, and on the entry
 * being a regular file. Whatever falls outside those limits has to be there afterwards.
 */
#include "host/drive_c_leftovers.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/scratch_folder.h"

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
  // A temporary's name is a dot, the data file's name, another dot and exactly six letters or
  // digits. So Ab12Cd goes, while Ab12C (five), Ab12Cd7 (seven) and Ab-2Cd (a hyphen) stay.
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
    // The link points at a file of the same name outside the drive, so a removal that followed it
    // would show in the last check.
    if (e.kind == Entry::Symlink) drive.link(path, outside / e.name);
    if (e.kind == Entry::Folder) drive.makeFolder(path);
  }
  drive.write(".db.fil.Ab12Cd", "not in wtools");

  removeLeftoverTemporaries(drive.path(), kDataFiles);

  for (const Entry& e : entries) EXPECT_EQ(drive.exists("wtools/" + e.name), !e.removed) << e.name;
  EXPECT_TRUE(drive.exists(".db.fil.Ab12Cd"));
  EXPECT_EQ(outside.read(".db.fil.Lnk001"), "outside");
}

TEST(RemoveLeftoverTemporaries, TheCallerNamesTheFilesAndTheirFolders) {
  ScratchFolder drive;
  drive.makeFolder("wtools");
  drive.makeFolder("other");
  drive.write("wtools/.db.fil.Ab12Cd", "ssn");
  drive.write("wtools/.ndb.fil.Ab12Cd", "ssn");
  drive.write("other/.x.fil.Ab12Cd", "ssn");
  drive.write(".top.fil.Ab12Cd", "ssn");
  // Either slash, either case of the drive letter and no drive letter at all mean drive C. The d:
  // path does not, so wtools/.db.fil.Ab12Cd has to stay.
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
  // The drive folder itself is missing here. The entries check at the end also shows that the call
  // did not create it.
  removeLeftoverTemporaries(scratch / "none", kDataFiles);
  scratch.write(".db.fil.Ab12Cd", "beside wtools");
  removeLeftoverTemporaries(scratch.path(), kDataFiles);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{".db.fil.Ab12Cd"});
}

}  // namespace
}  // namespace vortim
