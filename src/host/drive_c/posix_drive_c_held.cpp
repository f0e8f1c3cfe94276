/*
 * Walks to the drive's folder once by the trust rule, turns a failed walk into a refusal or an
 * empty hold, and runs checkDriveC on the same descriptor that it then hands out, so what was
 * checked is what gets used.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/descriptors/unique_fd.h"
#include "host/drive_c/drive_c_held.h"
#include "host/drive_c/drive_c_trust.h"

namespace vortim {

Allowed<HeldDriveC> openDriveC(const std::string& driveFolder, std::uint32_t owner) {
  const std::string refusing = "refusing to use drive C";
  TrustedOpen drive =
      openTrusted(-1, "", driveFolder, TrustedKind::Folder, O_PATH, TrustRule{owner, false});
  if (!drive.ok()) {
    if (drive.refusal) {
      Refusal refusal = *drive.refusal;
      // Only the heading changes; the reason and the fix found by the walk are passed on.
      refusal.refused = refusing;
      return refusal;
    }
    // Has to come before the plain ENOENT case, which would let this through as a drive that is
    // merely missing.
    if (drive.error == ENOENT && !drive.danglingVia.empty()) {
      return Refusal{refusing,
                     drive.danglingVia +
                         " is a symlink to a folder that does not exist, which someone else "
                         "could make",
                     "make that folder yourself (mode 0700) or remove the symlink"};
    }
    if (drive.error == ENOTDIR) {
      return Refusal{refusing, drive.path + " is not a folder",
                     "move it away or set VORTIM_DRIVE_C to a folder of yours"};
    }
    if (drive.error != ENOENT) {
      return Refusal{refusing, "cannot examine " + driveFolder + ": " + std::strerror(drive.error),
                     ""};
    }
    // Only a plain ENOENT gets here: allowed, but with descriptor -1, so callers must ask held().
    return HeldDriveC();
  }
  if (Allowed<> checked = checkDriveC(drive.fd.get(), driveFolder, owner); !checked) {
    return checked.error();
  }
  return HeldDriveC(driveFolder, drive.fd.release());
}

}  // namespace vortim
