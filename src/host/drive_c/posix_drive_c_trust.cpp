#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/drive_c/drive_c_trust.h"
#include "host/paths/drive_c.h"

namespace vortim {

std::string distrustOfDriveC(int driveFd, const std::string& driveFolder, std::uint32_t owner) {
  const TrustRule rule{owner, false};
  auto refusal = [](const std::string& why) { return "refusing to use drive C: " + why; };
  TrustedOpen drive = openTrusted(driveFd, driveFolder, ".", TrustedKind::Folder, O_PATH, rule);
  if (!drive.ok()) {
    if (drive.error == ENOTDIR) {
      return refusal(driveFolder + " is not a folder; move it away or set VORTIM_DRIVE_C to " +
                     "a folder of yours");
    }
    return refusal(drive.refusal.empty()
                       ? "cannot examine " + driveFolder + ": " + std::strerror(drive.error)
                       : drive.refusal);
  }
  struct Item {
    const char* name;
    TrustedKind kind;
  };
  for (Item item :
       {Item{kDataFolder, TrustedKind::Folder}, Item{"COMMAND.COM", TrustedKind::Program}}) {
    TrustedOpen opened = openTrusted(driveFd, driveFolder, item.name, item.kind, O_PATH, rule);
    if (opened.ok() || opened.error == ENOENT) continue;
    if (!opened.refusal.empty()) return refusal(opened.refusal);
    // Something else in its place: the run's own errors tell of it.
    if (opened.error == ENOTDIR || opened.error == EISDIR || opened.error == EPERM) continue;
    return refusal("cannot examine " + opened.path + ": " + std::strerror(opened.error));
  }
  return {};
}

std::string distrustOfDriveC(const std::string& driveFolder, std::uint32_t owner) {
  TrustedOpen drive =
      openTrusted(-1, "", driveFolder, TrustedKind::Folder, O_PATH, TrustRule{owner, false});
  if (!drive.ok()) {
    if (!drive.refusal.empty()) return "refusing to use drive C: " + drive.refusal;
    if (drive.error == ENOTDIR) {
      return "refusing to use drive C: " + driveFolder +
             " is not a folder; move it away or set VORTIM_DRIVE_C to a folder of yours";
    }
    if (drive.error == ENOENT) return {};
    return "refusing to use drive C: cannot examine " + driveFolder + ": " +
           std::strerror(drive.error);
  }
  return distrustOfDriveC(drive.fd.get(), driveFolder, owner);
}

TrustedProgram openTrustedProgram(int driveFd, const std::string& driveFolder,
                                  const std::string& relative, std::uint32_t owner) {
  TrustedProgram program;
  TrustedOpen opened = openTrusted(driveFd, driveFolder, relative, TrustedKind::Program, O_PATH,
                                   TrustRule{owner, false});
  if (opened.ok()) {
    program.fd = std::move(opened.fd);
  } else if (!opened.refusal.empty()) {
    program.refusal = "refusing to run the command interpreter: " + opened.refusal +
                      (opened.error == EXDEV ? "; name a program inside drive C" : "");
  } else if (opened.error == ENOENT || opened.error == ENOTDIR || opened.error == EISDIR ||
             opened.error == EPERM) {
    // Nothing that can be started there, which is no question of trust.
    program.missing = true;
  } else {
    program.refusal = "refusing to run the command interpreter: " + opened.path + ": " +
                      std::strerror(opened.error);
  }
  return program;
}

}  // namespace vortim
