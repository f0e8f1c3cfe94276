#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/scratch_folder.h"
#include "host/drive_c/drive_c_setup.h"

namespace vortim {
namespace {

TEST(FindInterpreterFor, PrefersTheInstalledHelperThenTheBuildTree) {
  struct Case {
    const char* name;
    std::vector<std::string> files;    // regular files made under the scratch folder
    std::vector<std::string> folders;  // folders made under it
    std::string expected;              // relative to the scratch folder
  };
  const std::string installed = "usr/libexec/vortim/vortim-command";
  const std::string beside = "usr/bin/vortim-command";
  const Case cases[] = {
      {"installed", {installed}, {}, installed},
      {"build tree", {beside}, {}, beside},
      {"both", {installed, beside}, {}, installed},
      // Not a program file: the next place is tried.
      {"folder in the way", {beside}, {installed}, beside},
      // The failure then names where the install should have put it.
      {"neither", {}, {}, installed},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    scratch.makeFolder("usr/bin");
    scratch.makeFolder("usr/libexec/vortim");
    for (const std::string& folder : c.folders) scratch.makeFolder(folder);
    for (const std::string& file : c.files) scratch.write(file, "program", 0755);
    EXPECT_EQ(findInterpreterFor(scratch / "usr/bin/vortim", "../libexec/vortim"),
              scratch / c.expected)
        << c.name;
  }
}

TEST(FindInterpreterFor, AnAbsoluteHelpersFolderStandsAsGiven) {
  ScratchFolder scratch;
  scratch.makeFolder("bin");
  scratch.makeFolder("helpers");
  scratch.write("helpers/vortim-command", "program", 0755);
  scratch.write("bin/vortim-command", "program", 0755);
  EXPECT_EQ(findInterpreterFor(scratch / "bin/vortim", scratch / "helpers"),
            scratch / "helpers/vortim-command");
}

}  // namespace
}  // namespace vortim
