/*
 * Checks how the part of a path below a folder is found. Names are compared whole, so /dx/y is not
 * below /d; extra slashes do not count, the folder itself gives ".", and an empty folder name
 * holds nothing.
 */
#include <gtest/gtest.h>

#include <optional>

#include "host/descriptors/posix_trusted_open.h"

namespace vortim {
namespace {

TEST(PathBelow, TheRestOfAPathUnderAFolder) {
  struct Row {
    const char* path;
    const char* folder;
    std::optional<std::string> expected;
  };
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
