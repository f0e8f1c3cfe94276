#include "shell/check.h"

#include <vector>

#include "host/paths/drive_c.h"
#include "store/data_files.h"
#include "store/file_check.h"

namespace vortim {

CheckAnswer checkDatabase(FileSystem& files, const std::string& driveFolder) {
  MappedPath mapped = mapDrivePath(kDatabaseFile, driveFolder);
  const std::string& path = mapped.hostPath;
  auto failed = [&](const HostError& error) {
    return CheckAnswer{1, "", "vortim: cannot read " + path + ": " + describe(error) + "\n"};
  };
  HostResult<FileHandle> opened = files.openExisting(path, FileAccess::Read);
  if (opened.failedWith(HostErrorKind::NotFound) &&
      files.folderExists(path.substr(0, path.rfind('/')))) {
    return {0, "db.fil: not there yet; the first record created starts it\n", ""};
  }
  if (!opened) return failed(opened.error());
  FileHandle handle = *opened;
  std::string bytes;
  std::vector<std::uint8_t> block(1 << 16);
  for (;;) {
    HostResult<std::size_t> count = files.read(handle, block.data(), block.size());
    if (!count) {
      files.close(handle);
      return failed(count.error());
    }
    if (*count == 0) break;
    bytes.append(reinterpret_cast<const char*>(block.data()), *count);
  }
  files.close(handle);
  FileCheck check = checkDatabaseBytes(bytes);
  return {check.findings.empty() ? 0 : 1, formatCheck(check, "db.fil"), ""};
}

}  // namespace vortim
