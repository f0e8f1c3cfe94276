/*
 * Checks the database file and turns what it finds into report lines and an exit status. Lines go
 * to the caller's function as they arise, while a failure to open or read comes back as standard
 * error text with status 1.
 */
#include "shell/check.h"

#include "host/files/file_replacement.h"
#include "host/paths/drive_c.h"
#include "shell/file_blocks.h"
#include "shell/shown_text.h"
#include "store/data_files.h"
#include "store/file_check.h"

namespace vortim {

CheckAnswer checkDatabase(FileSystem& files, const std::string& driveFolder,
                          const std::function<void(std::string_view)>& out) {
  std::string path = mapDrivePath(kDatabaseFile, driveFolder).hostPath;
  std::string shownPath = shownText(path);
  auto failed = [&](const HostError& error) {
    return CheckAnswer{1, "vortim: cannot read " + shownPath + ": " + describe(error) + "\n"};
  };
  HostResult<FileHandle> opened = files.openExisting(path, FileAccess::Read);
  // A missing file passes with status 0 only if its folder exists; with the folder gone too, the
  // same error is reported as a failure.
  if (opened.failedWith(HostErrorKind::NotFound) && files.folderExists(folderOf(path))) {
    out("db.fil: not there yet; the first record created starts it\n");
    return {0, ""};
  }
  if (!opened) return failed(opened.error());
  ClosedAtEnd closed{files, *opened};
  FileBlocks blocks(files, *opened);
  CheckCounts counts = checkDatabaseFile(
      blocks, [&](const Finding& finding) { out(formatFinding(finding, shownPath)); });
  // What was said stands; the rest of the file was not looked at.
  if (blocks.failure()) return failed(*blocks.failure());
  out(formatSummary(counts, "db.fil"));
  return {counts.findings == 0 ? 0 : 1, ""};
}

}  // namespace vortim
