#include "store/host_errors.h"

#include <gtest/gtest.h>

#include "runtime/errors.h"

namespace vortim {
namespace {

// What the operator reads for each failure of the host at each step of a
// channel: the error table of the file channels, taken through both of the
// program's tables (failure to number, number to message).
TEST(HostErrors, EachFailureReadsAsTheOperatorIsToldIt) {
  struct Case {
    FileStep step;
    HostErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {FileStep::OpenInput, HostErrorKind::NotFound, "File not found"},
      {FileStep::OpenOutput, HostErrorKind::NotFound, "Path not found"},
      {FileStep::OpenAppend, HostErrorKind::NotAFolder, "Path not found"},
      {FileStep::OpenInput, HostErrorKind::Busy, "Permission denied"},
      {FileStep::OpenAppend, HostErrorKind::Busy, "Permission denied"},
      {FileStep::OpenInput, HostErrorKind::Denied, "Path/File access error"},
      {FileStep::OpenOutput, HostErrorKind::Denied, "Path/File access error"},
      {FileStep::OpenInput, HostErrorKind::OutsideFolder, "Path/File access error"},
      {FileStep::CreateAppend, HostErrorKind::Denied, "Path/File access error"},
      {FileStep::CreateOutput, HostErrorKind::NoSpace, "Too many files"},
      {FileStep::CreateAppend, HostErrorKind::NoSpace, "Too many files"},
      {FileStep::OpenOutput, HostErrorKind::TooManyOpen, "Too many files"},
      {FileStep::OpenInput, HostErrorKind::TooManyOpen, "File not found"},
      {FileStep::OpenInput, HostErrorKind::Other, "File not found"},
      {FileStep::Write, HostErrorKind::NoSpace, "Disk full"},
      {FileStep::Write, HostErrorKind::Io, "Device I/O error"},
      {FileStep::Read, HostErrorKind::Io, "Device I/O error"},
      {FileStep::Read, HostErrorKind::NoSpace, "Device I/O error"},
      {FileStep::OpenInput, HostErrorKind::NoDevice, "Device unavailable"},
      {FileStep::OpenInput, HostErrorKind::NoMedium, "Disk not ready"},
      {FileStep::Read, HostErrorKind::WrongMedium, "Disk-media error"},
      {FileStep::Write, HostErrorKind::ReadOnly, "Permission denied"},
      {FileStep::OpenOutput, HostErrorKind::NoMemory, "Out of memory"},
      {FileStep::OpenOutput, HostErrorKind::Other, "Path/File access error"},
      {FileStep::Write, HostErrorKind::Other, "Device I/O error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorMessage(errorForHostFailure(c.step, hostError(c.kind))), c.message)
        << "step " << static_cast<int>(c.step) << ", kind " << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace vortim
