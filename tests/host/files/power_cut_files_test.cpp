// The power-cut model itself, over the fake and the real files: only what a
// sync made durable, under the names that a folder sync made durable,
// comes back.
#include "fakes/power_cut_files.h"

#include <gtest/gtest.h>

#include "fakes/test_drives.h"

namespace vortim {
namespace {

// Runs each test twice, on a fake drive and on a real one. Changes go through power, while drive
// prepares the files and reads them back directly, past the model.
class PowerCutFiles : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    drive->put("wtools/kept.fil", "old");
    drive->put("wtools/gone.fil", "doomed");
  }
  void write(FileHandle handle, std::string_view bytes) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(
        power.write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  FileHandle open(const std::string& relative) {
    HostResult<FileHandle> opened =
        power.openExisting(drive->hostPath(relative), FileAccess::Write);
    EXPECT_TRUE(opened.ok());
    return opened.ok() ? *opened : -1;
  }

  // Comes first because power wraps this drive's files and folder is one of its paths.
  std::unique_ptr<TestDrive> drive = makeTestDrive(GetParam());
  PowerCutFileSystem power{drive->files()};
  std::string folder = drive->hostPath("wtools");
};

TEST_P(PowerCutFiles, UnsyncedDataIsLostAndSyncedDataStays) {
  FileHandle kept = open("wtools/kept.fil");
  write(kept, "new");
  ASSERT_TRUE(power.sync(kept));
  write(kept, "-and-more");  // after the sync: lost
  // "new" and "-and-more" make 12 bytes, so this keeps the length as it is and merely adds another
  // change after the sync.
  ASSERT_TRUE(power.truncate(kept, 12));
  FileHandle gone = open("wtools/gone.fil");
  ASSERT_TRUE(power.truncate(gone, 0));  // never synced
  power.restart(UnsyncedNames::Dropped);
  // Back to the state at the sync: three bytes, neither the old text nor the longer one.
  EXPECT_EQ(drive->get("wtools/kept.fil"), "new");
  EXPECT_EQ(drive->get("wtools/gone.fil"), "doomed");
}

TEST_P(PowerCutFiles, NameChangesLastOnlyOnceTheirFolderIsSynced) {
  for (UnsyncedNames names : {UnsyncedNames::Dropped, UnsyncedNames::Kept}) {
    SCOPED_TRACE(names == UnsyncedNames::Dropped ? "dropped" : "kept");
    drive->put("wtools/kept.fil", "old");
    HostResult<TemporaryFile> made = power.createTemporary(drive->hostPath("wtools/kept.fil"));
    ASSERT_TRUE(made.ok());
    write(made->handle, "new, synced");
    // The data is durable from here on, but the rename below is not. In the dropped round kept.fil
    // is therefore "old" again although the new content was synced.
    ASSERT_TRUE(power.sync(made->handle));
    power.close(made->handle);
    ASSERT_TRUE(power.rename(made->path, drive->hostPath("wtools/kept.fil")));
    ASSERT_TRUE(power.createEmpty(drive->hostPath("wtools/made.fil")));
    ASSERT_TRUE(power.remove(drive->hostPath("wtools/gone.fil")));
    power.restart(names);
    bool dropped = names == UnsyncedNames::Dropped;
    EXPECT_EQ(drive->get("wtools/kept.fil"), dropped ? "old" : "new, synced");
    EXPECT_EQ(drive->get("wtools/made.fil").has_value(), !dropped);
    EXPECT_EQ(drive->get("wtools/gone.fil").has_value(), dropped);
    // and no temporary is left either way
    EXPECT_EQ(drive->names("wtools").size(), 2u);
    // Restores the starting files for the next round, where createEmpty would fail on a made.fil
    // that still exists.
    drive->put("wtools/gone.fil", "doomed");
    if (!dropped) (void)drive->files().remove(drive->hostPath("wtools/made.fil"));
  }
}

TEST_P(PowerCutFiles, AFolderSyncMakesEveryChangeLast) {
  ASSERT_TRUE(power.createEmpty(drive->hostPath("wtools/made.fil")));
  ASSERT_TRUE(power.remove(drive->hostPath("wtools/gone.fil")));
  ASSERT_TRUE(
      power.rename(drive->hostPath("wtools/kept.fil"), drive->hostPath("wtools/moved.fil")));
  // A single sync after three changes covers the creation, the removal and both sides of the
  // rename.
  ASSERT_TRUE(power.syncFolder(folder));
  power.restart(UnsyncedNames::Dropped);
  EXPECT_EQ(drive->names("wtools"), (std::vector<std::string>{"made.fil", "moved.fil"}));
  EXPECT_EQ(drive->get("wtools/moved.fil"), "old");
}

TEST_P(PowerCutFiles, NothingHappensOnceThePowerIsOff) {
  // The open below is call 1 and succeeds; the write is call 2 and finds the power off, as does
  // everything after it.
  power.cutBeforeCall(2);
  FileHandle kept = open("wtools/kept.fil");
  EXPECT_FALSE(power.write(kept, reinterpret_cast<const std::uint8_t*>("x"), 1));
  EXPECT_FALSE(power.remove(drive->hostPath("wtools/gone.fil")));
  EXPECT_TRUE(power.poweredOff());
  // Even when unsynced names are kept there is nothing to keep, since the removal never took
  // place.
  power.restart(UnsyncedNames::Kept);
  EXPECT_EQ(drive->get("wtools/kept.fil"), "old");
  EXPECT_EQ(drive->get("wtools/gone.fil"), "doomed");
}

// False selects the fake drive and true the real one, the same flag that makeTestDrive receives.
INSTANTIATE_TEST_SUITE_P(FakeAndRealFiles, PowerCutFiles, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Real" : "Fake"; });

}  // namespace
}  // namespace vortim
