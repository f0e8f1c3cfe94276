// Drive C held by its open folder: opened once at start-up and checked, and
// from then on the only way to its files, its lock and its interpreter, so
// that a drive C moved or swapped while a run is on it stays the run's drive.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "host/descriptors/result.h"
#include "host/descriptors/unique_fd.h"

namespace vortim {

// The environment entry through which this program's interpreter learns the
// descriptors of the drive C and the lock it inherits: "<drive> <lock>".
inline constexpr const char* kInheritedDriveVariable = "VORTIM_DRIVE_C_FDS";

// The open folder is closed when this goes.
class HeldDriveC {
 public:
  HeldDriveC() = default;
  // Holds `fd`, the folder named `folder`.
  HeldDriveC(std::string folder, int fd) : folder_(std::move(folder)), fd_(fd) {}

  // The name it was opened by, for messages and host paths.
  const std::string& folder() const { return folder_; }
  // The open folder; -1 when there is no drive C to hold.
  int descriptor() const { return fd_.get(); }
  bool held() const { return fd_.valid(); }

 private:
  std::string folder_;
  UniqueFd fd_;
};

// Opens the drive C at `driveFolder` once, walking to it by the trust rule
// for `owner`, and checks what it holds (checkDriveC). A missing
// folder is no refusal (nothing held: "Path not found" tells of it), but a
// symlink on the way that leads nowhere is: someone could make its target
// later.
Allowed<HeldDriveC> openDriveC(const std::string& driveFolder, std::uint32_t owner);

}  // namespace vortim
