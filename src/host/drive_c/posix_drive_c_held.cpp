#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/descriptors/unique_fd.h"
#include "host/drive_c/drive_c_held.h"
#include "host/drive_c/drive_c_trust.h"

namespace vortim {

OpenedDriveC openDriveC(const std::string& driveFolder, std::uint32_t owner) {
  OpenedDriveC opened;
  TrustedOpen drive =
      openTrusted(-1, "", driveFolder, TrustedKind::Folder, O_PATH, TrustRule{owner, false});
  if (!drive.ok()) {
    const std::string refusing = "refusing to use drive C: ";
    if (!drive.refusal.empty()) {
      opened.refusal = refusing + drive.refusal;
    } else if (drive.error == ENOENT && !drive.danglingVia.empty()) {
      opened.refusal = refusing + drive.danglingVia +
                       " is a symlink to a folder that does not exist, which someone else " +
                       "could make; make that folder yourself (mode 0700) or remove the symlink";
    } else if (drive.error == ENOTDIR) {
      opened.refusal = refusing + drive.path +
                       " is not a folder; move it away or set VORTIM_DRIVE_C to a folder of " +
                       "yours";
    } else if (drive.error != ENOENT) {
      opened.refusal =
          refusing + "cannot examine " + driveFolder + ": " + std::strerror(drive.error);
    }
    return opened;
  }
  opened.refusal = distrustOfDriveC(drive.fd.get(), driveFolder, owner);
  if (opened.refusal.empty()) opened.drive = HeldDriveC(driveFolder, drive.fd.release());
  return opened;
}

}  // namespace vortim
