#include "host/drive_c/drive_c_start.h"

#include <cstring>

#include "host/drive_c/drive_c_leftovers.h"
#include "host/drive_c/drive_c_preparation.h"
#include "host/drive_c/drive_c_setup.h"
#include "host/drive_c/drive_c_trust.h"
#include "host/paths/drive_c.h"

namespace vortim {

DriveCStart startDriveC(const std::string& driveFolder, const std::string& interpreter,
                        std::string_view database,
                        std::span<const std::string_view> replacedFiles) {
  DriveCStart start;
  if (driveFolder.empty()) {
    start.allowed = Refusal{"there is no place for drive C", "HOME is not set",
                            "set VORTIM_DRIVE_C (or HOME) to a folder of yours"};
    return start;
  }
  // Nothing is made where someone else could put another drive C. A drive
  // C that cannot be made is refused here, before the terminal is taken: on
  // the screen it would only be a "Path not found".
  TrustedOpen place = holdPlaceForDriveC(driveFolder, runningUser());
  if (!place.ok()) {
    if (place.refusal) {
      start.allowed = Refusal{"refusing to use drive C", place.refusal->reason, place.refusal->fix};
    } else {
      start.allowed =
          Refusal{"cannot reach drive C at " + driveFolder, std::strerror(place.error), ""};
    }
    return start;
  }
  // Opened once: what a preparation and a refresh copy is what was checked.
  TrustedOpen installed = openInstalledInterpreter(interpreter);
  // Its name in wtools: the last part of the path it maps to.
  std::string mapped = mapDrivePath(database, "/").hostPath;
  std::string name = mapped.substr(mapped.rfind('/') + 1);
  if (HostStatus prepared =
          prepareDriveCIn(place.fd.get(), driveFolder, installed, interpreter, name);
      !prepared) {
    start.allowed = Refusal{"", describe(prepared.error()), ""};
    return start;
  }
  Allowed<HeldDriveC> opened = openDriveC(driveFolder, runningUser());
  if (!opened) {
    start.allowed = opened.error();
    return start;
  }
  start.drive = std::move(*opened);
  start.allowed = start.lock.take(start.drive.descriptor(), driveFolder);
  if (!start.allowed || !start.lock.held()) return start;
  removeLeftoverTemporaries(start.drive.descriptor(), replacedFiles);
  start.refreshed =
      refreshInterpreter(start.drive.descriptor(), driveFolder, installed, interpreter);
  return start;
}

}  // namespace vortim
