// Whether drive C and what it holds may be used: the program runs the
// interpreter at its root and writes social security numbers into its
// wtools folder. Every check looks at an open descriptor, never at a name
// that could be changed between the check and the use.
#pragma once

#include <cstdint>
#include <string>

#include "host/descriptors/unique_fd.h"

namespace vortim {

// Why the drive C held open as `driveFd` (named `driveFolder` in messages)
// must not be used, with the fix; empty when it may be. The folder, and
// wtools and COMMAND.COM in it where they exist, must belong to the user
// `owner` and not be writable by group or others (as OpenSSH checks its
// files), and the latter two must not lead out of the folder. Every folder
// above it up to / must belong to `owner` or to root and not be writable by
// group or others, unless it is a sticky folder of root's (like /tmp).
// Only looks.
std::string distrustOfDriveC(int driveFd, const std::string& driveFolder, std::uint32_t owner);

// distrustOfDriveC of the folder at `driveFolder`, opened for the check.
// A missing folder passes: the run's own "Path not found" tells of it.
std::string distrustOfDriveC(const std::string& driveFolder, std::uint32_t owner);

// Why the folders above the folder open as `folderFd` must not be trusted
// (the rule of distrustOfDriveC); empty when they may be.
std::string distrustOfFoldersAbove(int folderFd, std::uint32_t owner);

// distrustOfFoldersAbove of the folder open as `folderFd` and of that folder
// itself.
std::string distrustOfFolderAndAbove(int folderFd, std::uint32_t owner);

struct TrustedProgram {
  UniqueFd fd;           // the checked program, to be run from this descriptor
  bool missing = false;  // no program there (fd -1, no refusal): it cannot be started
  std::string refusal;   // not empty: it must not run, for this reason (fd -1)
};

// Opens the program at `relative` beneath the drive C held as `driveFd` for
// running it. Symlinks are followed only where they stay beneath drive C;
// the program, a regular file, and every folder on its way must belong to
// `owner` and not be writable by group or others.
TrustedProgram openTrustedProgram(int driveFd, const std::string& driveFolder,
                                  const std::string& relative, std::uint32_t owner);

// The user the program runs as (its effective user id).
std::uint32_t runningUser();

}  // namespace vortim
