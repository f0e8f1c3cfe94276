/*
 * Builds the drive a test asks for and hides which kind it is behind TestDrive. What `put` stores
 * goes beneath the same folder that files() works on, so a test can lay out files, run code over
 * files() and look at the outcome with `get` and `names`. Both kinds make wtools as they are
 * constructed.
 */
#include "fakes/test_drives.h"

#include <sys/stat.h>

#include <algorithm>

#include "fakes/fake_files.h"
#include "fakes/scratch_folder.h"

namespace vortim {

namespace {

class FakeDrive final : public TestDrive {
 public:
  FakeDrive() { files_.addFolder(folder_ + "/wtools"); }
  FileSystem& files() override { return files_; }
  const std::string& folder() const override { return folder_; }
  void put(const std::string& relative, const std::string& bytes) override {
    files_.setFile(hostPath(relative), bytes, 0600);
  }
  std::optional<std::string> get(const std::string& relative) override {
    if (!files_.hasFile(hostPath(relative))) return std::nullopt;
    return files_.contents(hostPath(relative));
  }
  std::vector<std::string> names(const std::string& relative) override {
    std::string prefix = hostPath(relative) + "/";
    std::vector<std::string> found;
    for (const std::string& path : files_.filePaths()) {
      // Only files directly in the folder count: for "wtools" the prefix is "/drive_c/wtools/", so
      // "/drive_c/wtools/db.fil" gives "db.fil", while a path with a further slash is passed over.
      if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) {
        found.push_back(path.substr(prefix.size()));
      }
    }
    return found;
  }

 private:
  std::string folder_ = "/drive_c";
  FakeFileSystem files_;
};

class RealDrive final : public TestDrive {
 public:
  RealDrive() { scratch_.makeFolder("wtools"); }
  FileSystem& files() override { return files_; }
  const std::string& folder() const override { return scratch_.path(); }
  void put(const std::string& relative, const std::string& bytes) override {
    scratch_.write(relative, bytes, 0600);
  }
  std::optional<std::string> get(const std::string& relative) override {
    // Asked first, because reading a missing file would give an empty string and not nullopt.
    if (!scratch_.exists(relative)) return std::nullopt;
    return scratch_.read(relative);
  }
  std::vector<std::string> names(const std::string& relative) override {
    return scratch_.entries(relative);
  }

 private:
  ScratchFolder scratch_;
  // Must stay declared after scratch_, whose path it is built from; it is also destroyed first,
  // before the folder is removed.
  PosixFileSystem files_{scratch_.path()};
};

}  // namespace

std::unique_ptr<TestDrive> makeTestDrive(bool real) {
  if (real) return std::make_unique<RealDrive>();
  return std::make_unique<FakeDrive>();
}

}  // namespace vortim
