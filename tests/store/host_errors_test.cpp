#include "store/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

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

// The system's own numbers, each at a step where what the operator reads
// tells its kind from the others: a number sorted into the wrong kind reads
// wrong.
TEST(HostErrors, TheSystemsNumbersReadAsTheOperatorIsToldThem) {
  struct Case {
    int code;
    FileStep step;
    const char* message;
  };
  const Case cases[] = {
      {ENOENT, FileStep::OpenInput, "File not found"},
      {ENOTDIR, FileStep::OpenInput, "Path not found"},
      {EACCES, FileStep::OpenInput, "Path/File access error"},
      {EPERM, FileStep::OpenInput, "Path/File access error"},
      {EISDIR, FileStep::OpenInput, "Path/File access error"},
      {EXDEV, FileStep::OpenInput, "Path/File access error"},
      {ELOOP, FileStep::OpenInput, "Path/File access error"},
      {EBUSY, FileStep::OpenInput, "Permission denied"},
      {ETXTBSY, FileStep::OpenInput, "Permission denied"},
      {EAGAIN, FileStep::OpenInput, "Permission denied"},
      {EROFS, FileStep::Write, "Permission denied"},
      {EMFILE, FileStep::OpenOutput, "Too many files"},
      {ENFILE, FileStep::OpenOutput, "Too many files"},
      {ENOSPC, FileStep::Write, "Disk full"},
      {EDQUOT, FileStep::Write, "Disk full"},
      {EFBIG, FileStep::Write, "Disk full"},
      {EIO, FileStep::OpenOutput, "Device I/O error"},
      {ENXIO, FileStep::OpenInput, "Device unavailable"},
      {ENODEV, FileStep::OpenInput, "Device unavailable"},
      {ENOMEDIUM, FileStep::OpenInput, "Disk not ready"},
      {EMEDIUMTYPE, FileStep::Read, "Disk-media error"},
      {ENOMEM, FileStep::OpenOutput, "Out of memory"},
      // No kind the operator is told of: what any other failure reads as.
      {EEXIST, FileStep::OpenOutput, "Path/File access error"},
      {ENOSYS, FileStep::OpenOutput, "Path/File access error"},
      {EINVAL, FileStep::OpenOutput, "Path/File access error"},
      {EPROTO, FileStep::OpenOutput, "Path/File access error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorMessage(errorForHostFailure(c.step, hostError(c.code))), c.message)
        << "errno " << c.code;
  }
}

}  // namespace
}  // namespace vortim
