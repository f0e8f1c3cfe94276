/*
 * Decides whether drive C and the programs in it may be used, by opening each with openTrusted
 * under one ownership rule and sorting the outcome. A broken rule becomes a refusal, some errno
 * values count as nothing usable being there, and other errors are refused as impossible to
 * examine. The check by path opens the folder and passes its descriptor to the check by
 * descriptor.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/drive_c/drive_c_trust.h"
#include "host/paths/drive_c.h"

namespace vortim {

namespace {

constexpr const char* kRefusing = "refusing to use drive C";

// What the rule says of something in drive C, as a refusal of drive C.
Refusal refusingDriveC(const Refusal& why) { return Refusal{kRefusing, why.reason, why.fix}; }

Refusal notAFolder(const std::string& path) {
  return Refusal{kRefusing, path + " is not a folder",
                 "move it away or set VORTIM_DRIVE_C to a folder of yours"};
}

Refusal cannotExamine(const std::string& path, int error) {
  return Refusal{kRefusing, "cannot examine " + path + ": " + std::strerror(error), ""};
}

}  // namespace

Allowed<> checkDriveC(int driveFd, const std::string& driveFolder, std::uint32_t owner) {
  const TrustRule rule{owner, false};
  // Opening "." relative to driveFd examines the held folder itself, so driveFolder is not looked
  // up again. O_PATH yields a descriptor that identifies the file without opening it for reading.
  TrustedOpen drive = openTrusted(driveFd, driveFolder, ".", TrustedKind::Folder, O_PATH, rule);
  if (!drive.ok()) {
    if (drive.refusal) return refusingDriveC(*drive.refusal);
    if (drive.error == ENOTDIR) return notAFolder(driveFolder);
    return cannotExamine(driveFolder, drive.error);
  }
  struct Item {
    const char* name;
    TrustedKind kind;
  };
  for (Item item :
       {Item{kDataFolder, TrustedKind::Folder}, Item{"COMMAND.COM", TrustedKind::Program}}) {
    TrustedOpen opened = openTrusted(driveFd, driveFolder, item.name, item.kind, O_PATH, rule);
    // A missing item passes, so a drive without COMMAND.COM is still allowed.
    if (opened.ok() || opened.error == ENOENT) continue;
    if (opened.refusal) return refusingDriveC(*opened.refusal);
    // Something else in its place: the run's own errors tell of it.
    if (opened.error == ENOTDIR || opened.error == EISDIR || opened.error == EPERM) continue;
    return cannotExamine(opened.path, opened.error);
  }
  return {};
}

Allowed<> checkDriveC(const std::string& driveFolder, std::uint32_t owner) {
  TrustedOpen drive =
      openTrusted(-1, "", driveFolder, TrustedKind::Folder, O_PATH, TrustRule{owner, false});
  if (!drive.ok()) {
    if (drive.refusal) return refusingDriveC(*drive.refusal);
    if (drive.error == ENOTDIR) return notAFolder(driveFolder);
    // Only this overload lets a missing folder pass; the one taking a descriptor reports ENOENT as
    // a failure to examine.
    if (drive.error == ENOENT) return {};
    return cannotExamine(driveFolder, drive.error);
  }
  // drive.fd stays open during this call, so the items are looked up in the very folder just
  // checked, even if its path is renamed meanwhile.
  return checkDriveC(drive.fd.get(), driveFolder, owner);
}

// Sets one of three results: fd when the program passed, missing when nothing startable is there,
// refusal otherwise.
TrustedProgram openTrustedProgram(int driveFd, const std::string& driveFolder,
                                  const std::string& relative, std::uint32_t owner) {
  TrustedProgram program;
  const std::string refusing = "refusing to run the command interpreter";
  TrustedOpen opened = openTrusted(driveFd, driveFolder, relative, TrustedKind::Program, O_PATH,
                                   TrustRule{owner, false});
  if (opened.ok()) {
    program.fd = std::move(opened.fd);
  } else if (opened.refusal) {
    // The refusal is tested before the errno groups because both can be set: with EXDEV the rule's
    // reason is kept and only its advice is replaced.
    program.refusal =
        Refusal{refusing, opened.refusal->reason,
                opened.error == EXDEV ? "name a program inside drive C" : opened.refusal->fix};
  } else if (opened.error == ENOENT || opened.error == ENOTDIR || opened.error == EISDIR ||
             opened.error == EPERM) {
    // Nothing that can be started there, which is no question of trust.
    program.missing = true;
  } else {
    program.refusal = Refusal{refusing, opened.path + ": " + std::strerror(opened.error), ""};
  }
  return program;
}

}  // namespace vortim
