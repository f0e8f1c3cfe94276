/*
 * Checks distrustOfDriveC, which returns an empty message when a drive folder may be used and
 * otherwise a refusal that names the offending path and the reason. The tests start from a drive
 * made by prepare, spoil one thing at a time and compare the message. What counts is who owns the
 * drive, wtools and COMMAND.COM, who may write to them, and whether a symlink takes them out of
 * the drive.
 */
#include "host/drive_c/drive_c_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "host/scratch_folder.h"

namespace vortim {
namespace {

// A drive C as preparation makes it, owned by the user running the test.
void prepare(const ScratchFolder& drive) {
  ::chmod(drive.path().c_str(), 0700);
  drive.makeFolder("wtools");
  drive.write("COMMAND.COM", "#!/bin/true\n", 0700);
}

TEST(DistrustOfDriveC, OwnerAndWritersOfTheDriveWtoolsAndInterpreter) {
  // Declared before the cases because two of the lambdas hold it by reference, and its entries
  // must exist while the links point at them.
  ScratchFolder outside;
  outside.makeFolder("wtools");
  outside.write("COMMAND.COM", "elsewhere", 0700);
  struct Case {
    const char* what;
    std::function<void(const ScratchFolder&)> change;
    std::string path;     // relative to the drive; the one named
    std::string because;  // empty: the drive may be used
  };
  // Stops at the opening quote, since the path that follows in the message differs from case to
  // case.
  const std::string writable =
      " is writable by group or others; make it private with: chmod go-w '";
  // Mode 0770 gives write to the group alone and 0703 to others alone, so each of the two bits is
  // shown to be enough for a refusal. Read access for others (0755) is no reason to refuse, nor is
  // a missing wtools or interpreter.
  const Case cases[] = {
      {"as prepared", [](const ScratchFolder&) {}, "", ""},
      {"readable by others", [](const ScratchFolder& d) { ::chmod(d.path().c_str(), 0755); }, "",
       ""},
      {"no wtools", [](const ScratchFolder& d) { ::rmdir((d / "wtools").c_str()); }, "", ""},
      {"no interpreter", [](const ScratchFolder& d) { ::unlink((d / "COMMAND.COM").c_str()); }, "",
       ""},
      {"drive writable by group", [](const ScratchFolder& d) { ::chmod(d.path().c_str(), 0770); },
       "", writable},
      {"wtools writable by others",
       [](const ScratchFolder& d) { ::chmod((d / "wtools").c_str(), 0703); }, "/wtools", writable},
      {"interpreter writable by others",
       [](const ScratchFolder& d) { ::chmod((d / "COMMAND.COM").c_str(), 0777); }, "/COMMAND.COM",
       writable},
      {"wtools leads out",
       [&](const ScratchFolder& d) {
         ::rmdir((d / "wtools").c_str());
         d.link("wtools", outside / "wtools");
       },
       "/wtools", " is a symlink that leads out of drive C"},
      {"interpreter leads out",
       [&](const ScratchFolder& d) {
         ::unlink((d / "COMMAND.COM").c_str());
         d.link("COMMAND.COM", outside / "COMMAND.COM");
       },
       "/COMMAND.COM", " is a symlink that leads out of drive C"},
  };
  // Each case gets its own drive, because the changes delete or replace what prepare made.
  for (const Case& c : cases) {
    ScratchFolder drive;
    prepare(drive);
    c.change(drive);
    std::string message = distrustOfDriveC(drive.path(), runningUser());
    if (c.because.empty()) {
      EXPECT_EQ(message, "") << c.what;
    } else {
      // Position 0 means that the message starts with this text; what follows it, such as the rest
      // of the chmod command, is not compared.
      EXPECT_EQ(message.find("refusing to use drive C: " + drive.path() + c.path + c.because), 0u)
          << c.what << ": " << message;
    }
  }
}

TEST(DistrustOfDriveC, EverythingMustBelongToTheRunningUser) {
  ScratchFolder drive;
  prepare(drive);
  // Changing a file's owner needs privileges, so the test keeps the files as they are and claims
  // to run as a different user instead.
  const std::uint32_t someoneElse = runningUser() + 1;
  EXPECT_EQ(distrustOfDriveC(drive.path(), someoneElse),
            "refusing to use drive C: " + drive.path() + " belongs to user " +
                std::to_string(runningUser()) + ", not to user " + std::to_string(someoneElse) +
                " who runs the program; if it is to be trusted, take it over with: chown " +
                std::to_string(someoneElse) + " '" + drive.path() + "'");
  // Only the files the program relies on are looked at.
  drive.write("wtools/db.fil", "", 0666);
  // The db.fil just written asks for mode 0666 and still causes no refusal.
  EXPECT_EQ(distrustOfDriveC(drive.path(), runningUser()), "");
}

TEST(DistrustOfDriveC, AMissingDrivePassesAndAFileInItsPlaceDoesNot) {
  ScratchFolder scratch;
  EXPECT_EQ(distrustOfDriveC(scratch / "drive_c", runningUser()), "");
  scratch.write("drive_c", "not a folder");
  EXPECT_EQ(distrustOfDriveC(scratch / "drive_c", runningUser())
                .find("refusing to use drive C: " + (scratch / "drive_c") + " is not a folder"),
            0u);
}

TEST(DistrustOfDriveC, TheFixQuotesThePathForTheShell) {
  ScratchFolder scratch;
  scratch.makeFolder("it's c", 0777);
  std::string message = distrustOfDriveC(scratch / "it's c", runningUser());
  // A single quote cannot be escaped inside single quotes in a shell. The path therefore closes
  // the quotes, adds an escaped quote and opens them again: it's c becomes 'it'\''s c'.
  EXPECT_NE(message.find("chmod go-w '" + scratch.path() + "/it'\\''s c'"), std::string::npos)
      << message;
}

}  // namespace
}  // namespace vortim
