#include "shell/check.h"

#include <optional>

#include "host/files/file_replacement.h"
#include "host/paths/drive_c.h"
#include "shell/shown_text.h"
#include "store/data_files.h"
#include "store/file_check.h"

namespace vortim {

namespace {

// The open file, read where the check asks; the first failure ends the data.
class FileBlocks final : public SeekableBlocks {
 public:
  FileBlocks(FileSystem& files, FileHandle handle) : files_(files), handle_(handle) {}

  std::size_t readBlock(std::span<std::uint8_t> space) override {
    if (failure_) return 0;
    HostResult<std::size_t> count = files_.read(handle_, space.data(), space.size());
    if (!count) {
      failure_ = count.error();
      return 0;
    }
    return *count;
  }

  void seek(std::uint64_t offset) override {
    if (failure_) return;
    if (HostStatus sought = files_.seek(handle_, offset); !sought) failure_ = sought.error();
  }

  const std::optional<HostError>& failure() const { return failure_; }

 private:
  FileSystem& files_;
  FileHandle handle_;
  std::optional<HostError> failure_;
};

}  // namespace

CheckAnswer checkDatabase(FileSystem& files, const std::string& driveFolder,
                          const std::function<void(std::string_view)>& out) {
  std::string path = mapDrivePath(kDatabaseFile, driveFolder).hostPath;
  std::string shownPath = shownText(path);
  auto failed = [&](const HostError& error) {
    return CheckAnswer{1, "vortim: cannot read " + shownPath + ": " + describe(error) + "\n"};
  };
  HostResult<FileHandle> opened = files.openExisting(path, FileAccess::Read);
  if (opened.failedWith(HostErrorKind::NotFound) && files.folderExists(folderOf(path))) {
    out("db.fil: not there yet; the first record created starts it\n");
    return {0, ""};
  }
  if (!opened) return failed(opened.error());
  struct Closed {
    FileSystem& files;
    FileHandle handle;
    ~Closed() { files.close(handle); }
  } closed{files, *opened};
  FileBlocks blocks(files, *opened);
  CheckCounts counts = checkDatabaseFile(
      blocks, [&](const Finding& finding) { out(formatFinding(finding, shownPath)); });
  // What was said stands; the rest of the file was not looked at.
  if (blocks.failure()) return failed(*blocks.failure());
  out(formatSummary(counts, "db.fil"));
  return {counts.findings == 0 ? 0 : 1, ""};
}

}  // namespace vortim
