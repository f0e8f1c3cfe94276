/*
 * Tables of input and expected text for three functions that work on paths as strings: mapping a
 * DOS-style path into the drive folder, choosing that folder from the environment, and tidying a
 * folder path. No file is opened, so the folders named here need not exist. The environment is a
 * map behind a lookup callback, which keeps the results apart from the variables of the machine
 * running the tests.
 */
#include "host/paths/drive_c.h"

#include <gtest/gtest.h>

#include <map>

namespace vortim {
namespace {

using namespace std::literals;

TEST(MapDrivePath, MapsUnderTheDriveFolder) {
  struct Case {
    std::string_view path;
    std::string_view expected;
  };
  // A ".." at the root is dropped: in "..\wtools\..\..\db.fil" the first has nothing to remove,
  // the second removes wtools and the third again finds nothing, which leaves "/d/db.fil". The sv
  // suffix keeps what follows a NUL, where a plain literal would end.
  const Case cases[] = {
      {"c:\\wtools\\db.fil", "/d/wtools/db.fil"},
      {"C:\\wtools\\db.fil", "/d/wtools/db.fil"},
      {"c:/wtools/db.fil", "/d/wtools/db.fil"},
      {"\\COMMAND.COM", "/d/COMMAND.COM"},  // case kept
      {"wtools\\db.fil", "/d/wtools/db.fil"},
      {"c:wtools\\db.fil", "/d/wtools/db.fil"},
      {"c:\\\\wtools\\\\\\db.fil\\", "/d/wtools/db.fil"},
      {"c:\\.\\wtools\\.\\db.fil", "/d/wtools/db.fil"},
      {"c:\\wtools\\x\\..\\db.fil", "/d/wtools/db.fil"},
      {"c:\\..\\..\\etc\\passwd", "/d/etc/passwd"},
      {"..\\wtools\\..\\..\\db.fil", "/d/db.fil"},
      {"c:\\wtools\\...", "/d/wtools/..."},
      // A NUL must not leave a ".." for the system to climb by.
      {"c:\\..\0\\..\\etc"sv, "/d/"},
      {"c:\\..\0abc"sv, "/d/"},
      {"c:\\", "/d/"},
      {"", "/d/"},
  };
  for (const Case& c : cases) {
    MappedPath mapped = mapDrivePath(c.path, "/d");
    EXPECT_FALSE(mapped.unknownDrive) << c.path;
    EXPECT_EQ(mapped.hostPath, c.expected) << c.path;
  }
}

TEST(MapDrivePath, DriveFolderWithTrailingSlashGetsNoDoubleSlash) {
  EXPECT_EQ(mapDrivePath("c:\\wtools", "/d/").hostPath, "/d/wtools");
}

// "z:x" shows that a drive letter counts without a backslash behind it.
TEST(MapDrivePath, OtherDrivesAndAMissingDriveFolderAreUnknown) {
  for (std::string_view path : {"a:\\db.fil", "D:\\wtools\\db.fil", "z:x"}) {
    EXPECT_TRUE(mapDrivePath(path, "/d").unknownDrive) << path;
  }
  EXPECT_TRUE(mapDrivePath("c:\\wtools", "").unknownDrive);
}

TEST(DriveCFolder, FollowsTheSettingThenXdgThenHome) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::string expected;
  };
  const Case cases[] = {
      {{{"VORTIM_DRIVE_C", "/srv/c"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/srv/c"},
      {{{"VORTIM_DRIVE_C", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/vortim/drive_c"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/share/vortim/drive_c"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/vortim/drive_c"},
      {{{"HOME", "/h"}}, "/h/.local/share/vortim/drive_c"},
      {{{"HOME", ""}}, ""},
      {{}, ""},
      // A trailing slash is no part of the folder's name.
      {{{"VORTIM_DRIVE_C", "/srv/c/"}}, "/srv/c"},
      {{{"VORTIM_DRIVE_C", "drive_c//"}}, "drive_c"},
      {{{"XDG_DATA_HOME", "/x/"}}, "/x/vortim/drive_c"},
      {{{"HOME", "/"}}, "/.local/share/vortim/drive_c"},
  };
  for (const Case& c : cases) {
    // An absent name gives nullopt and a variable set to "" gives an empty string; the table
    // expects both to fall through to the next choice.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(driveCFolder(lookup), c.expected);
  }
}

// ".." stays, because with a symlink at /a the path /a/../b need not be /b.
TEST(NormalFolderPath, DropsRepeatedAndTrailingSlashesAndDotParts) {
  struct Case {
    std::string_view path;
    std::string_view expected;
  };
  const Case cases[] = {
      {"/srv/c/", "/srv/c"},
      {"/srv//c///", "/srv/c"},
      {"/srv/./c/.", "/srv/c"},
      {"/", "/"},
      {"//", "/"},
      {"drive_c/", "drive_c"},
      {"./drive_c", "drive_c"},
      {".", "."},
      {"./", "."},
      {"/a/../b", "/a/../b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalFolderPath(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace vortim
