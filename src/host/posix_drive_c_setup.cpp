#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "host/drive_c_setup.h"

namespace vortim {

namespace fs = std::filesystem;

std::string prepareDriveC(const std::string& driveFolder, const std::string& interpreter) {
  std::error_code error;
  if (fs::exists(driveFolder, error)) return "";
  fs::path root(driveFolder);
  // The parent folders hold social security numbers too: private to the user.
  fs::path parent = root.parent_path();
  if (!parent.empty() && !fs::exists(parent, error)) {
    fs::create_directories(parent, error);
    if (error) return "cannot create " + parent.string() + ": " + error.message();
    fs::permissions(parent, fs::perms::owner_all, error);
  }
  // Prepared under a temporary name and renamed, so that an interrupted
  // preparation is not mistaken for a drive C.
  fs::path staging = root.string() + ".preparing";
  fs::remove_all(staging, error);
  fs::create_directory(staging, error);
  if (error) return "cannot create " + staging.string() + ": " + error.message();
  fs::permissions(staging, fs::perms::owner_all, error);
  fs::create_directory(staging / "wtools", error);
  if (!error) fs::permissions(staging / "wtools", fs::perms::owner_all, error);
  if (error) return "cannot create the folder wtools: " + error.message();
  fs::copy_file(interpreter, staging / "COMMAND.COM", error);
  if (!error) fs::permissions(staging / "COMMAND.COM", fs::perms::owner_all, error);
  std::string message;
  if (error)
    message = "cannot install the command interpreter " + interpreter + ": " + error.message();
  fs::rename(staging, root, error);
  if (error) return "cannot create " + root.string() + ": " + error.message();
  return message;
}

std::string interpreterBesideProgram() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return "vortim-command";
  return (self.parent_path() / "vortim-command").string();
}

}  // namespace vortim
