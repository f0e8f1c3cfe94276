#include "host/files/file_replacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_files.h"

namespace vortim {
namespace {

// A long replacement is handed to the disk every 8 MiB while it is written
// (its temporary, before the commit), so that the commit's sync waits for
// little; its content is all there.
TEST(FileReplacement, ALongContentGoesToTheDiskWhileItIsWritten) {
  FakeFileSystem files;
  files.addFolder("/drive_c/wtools");
  files.setFile("/drive_c/wtools/db.fil", "old");
  HostResult<FileReplacement> replacement = FileReplacement::start(files, "/drive_c/wtools/db.fil");
  ASSERT_TRUE(replacement);
  const std::vector<std::uint8_t> block(1u << 20, 'x');
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(replacement->write(block.data(), block.size()));
  ASSERT_EQ(files.writeBacksStarted.size(), 2u);
  for (const std::string& path : files.writeBacksStarted) {
    EXPECT_TRUE(path.starts_with("/drive_c/wtools/.db.fil.")) << path;
  }
  ASSERT_TRUE(replacement->commit());
  EXPECT_EQ(files.contents("/drive_c/wtools/db.fil"), std::string(20u << 20, 'x'));
}

}  // namespace
}  // namespace vortim
