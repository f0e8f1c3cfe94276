// The steps of starting on drive C that work on descriptors: where it is
// to stand, the interpreter it gets, its preparation and the refresh of its
// interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/descriptors/result.h"
#include "host/drive_c/drive_c_trust.h"

namespace vortim {

// The folder that drive C `driveFolder` is to stand in, walked to by the
// trust rule for `owner` and open for reading; missing folders on the way
// are made (mode 0700) one at a time in the folder checked before them, and
// each, made or found, is opened and checked in turn. Fails (a refusal, or
// the system's error) where nothing may be made.
TrustedOpen holdPlaceForDriveC(const std::string& driveFolder, std::uint32_t owner);

// This program's own command interpreter at `interpreter`, opened once by
// the trust rule for what root installs: the one descriptor that both a
// preparation and a refresh copy from and take its fingerprint from.
TrustedOpen openInstalledInterpreter(const std::string& interpreter);

// When nothing stands at `driveFolder` in the folder held as `parentFd`
// (holdPlaceForDriveC): makes it, mode 0700, with the folder wtools holding
// an empty file named `database` (0600; none when empty) and a copy of
// `interpreter` (named `interpreterName` in messages) at its root as
// COMMAND.COM, with its marker. The drive is built in a private folder
// beside it, locked while it is built, and renamed into place, so it
// appears whole or not at all; when another run puts one there first, that
// one is used. First removes the staging folders that killed preparations
// of this user left there, when they hold only what a preparation makes.
// On a failure the drive is not made and nothing built for it is left. An
// existing drive C is left as it is, so a removed wtools folder or
// database stays removed.
HostStatus prepareDriveCIn(int parentFd, const std::string& driveFolder,
                           const TrustedOpen& interpreter, const std::string& interpreterName,
                           std::string_view database);

// When the COMMAND.COM of the drive C held open as `driveFd` is a copy that
// this program placed there (its marker says so) and `interpreter`
// (openInstalledInterpreter) differs from it, replaces it with a copy of
// that one (a temporary beside it, synced, renamed over it), so that an
// upgrade reaches a prepared drive. A COMMAND.COM that the program did not
// place is never touched, and an interpreter that fails the trust rule is
// never copied in: the failure says why, and the drive's copy stays.
// REQUIRES: the drive was checked and its lock is held.
HostStatus refreshInterpreter(int driveFd, const std::string& driveFolder,
                              const TrustedOpen& interpreter, const std::string& interpreterName);

}  // namespace vortim
