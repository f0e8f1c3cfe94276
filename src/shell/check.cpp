#include "shell/check.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/drive_c.h"
#include "store/data_files.h"
#include "store/file_check.h"

namespace vortim {

CheckAnswer checkDatabase(FileSystem& files, const std::string& driveFolder) {
  MappedPath mapped = mapDrivePath(kDatabaseFile, driveFolder);
  const std::string& path = mapped.hostPath;
  auto failed = [&](HostError error) {
    return CheckAnswer{1, "", "vortim: cannot read " + path + ": " + std::strerror(error) + "\n"};
  };
  FileHandle handle = -1;
  HostError error = files.openExisting(path, FileAccess::Read, handle);
  if (error == ENOENT && files.folderExists(path.substr(0, path.rfind('/')))) {
    return {0, "db.fil: not there yet; the first record created starts it\n", ""};
  }
  if (error != 0) return failed(error);
  std::string bytes;
  std::vector<std::uint8_t> block(1 << 16);
  for (;;) {
    std::size_t count = 0;
    error = files.read(handle, block.data(), block.size(), count);
    if (error != 0) {
      files.close(handle);
      return failed(error);
    }
    if (count == 0) break;
    bytes.append(reinterpret_cast<const char*>(block.data()), count);
  }
  files.close(handle);
  FileCheck check = checkDatabaseBytes(bytes);
  return {check.findings.empty() ? 0 : 1, formatCheck(check, "db.fil"), ""};
}

}  // namespace vortim
