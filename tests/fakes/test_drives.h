// One drive C for a test run: in memory, or a real folder of its own on
// disk, so that the same test runs over the fake and the real files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/files/files.h"

namespace vortim {

class TestDrive {
 public:
  virtual ~TestDrive() = default;
  // The files beneath drive C, and the host folder that plays it.
  virtual FileSystem& files() = 0;
  virtual const std::string& folder() const = 0;
  // A file at `relative` ("wtools/db.fil") with `bytes`, mode 0600.
  virtual void put(const std::string& relative, const std::string& bytes) = 0;
  // The bytes of the file at `relative`; nullopt when there is none.
  virtual std::optional<std::string> get(const std::string& relative) = 0;
  // The names in the folder at `relative`, sorted.
  virtual std::vector<std::string> names(const std::string& relative) = 0;
  std::string hostPath(const std::string& relative) const { return folder() + "/" + relative; }
};

// With its wtools folder, as the installer leaves it. `real`: a new folder
// under /tmp, removed with the drive.
std::unique_ptr<TestDrive> makeTestDrive(bool real);

inline const char* driveKind(bool real) { return real ? "real files" : "fake files"; }

}  // namespace vortim
