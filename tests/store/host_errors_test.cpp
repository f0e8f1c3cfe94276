#include "store/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <initializer_list>

#include "runtime/errors.h"

namespace vortim {
namespace {

// A failure of the host at a step of a channel, and the message that the
// operator reads for it.
struct Case {
  FileStep step;
  HostError failure;
  const char* message;
};

// Each case taken through both of the program's tables (failure to number,
// number to message).
void expectMessages(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(errorMessage(errorForHostFailure(c.step, c.failure)), c.message)
        << "step " << static_cast<int>(c.step) << ", kind " << static_cast<int>(c.failure.kind)
        << ", errno " << c.failure.code;
  }
}

// What the operator reads for each failure of the host at each step of a
// channel: the error table of the file channels.
TEST(HostErrors, EachFailureReadsAsTheOperatorIsToldIt) {
  expectMessages({
      {FileStep::OpenInput, hostError(HostErrorKind::NotFound), "File not found"},
      {FileStep::OpenOutput, hostError(HostErrorKind::NotFound), "Path not found"},
      {FileStep::OpenAppend, hostError(HostErrorKind::NotAFolder), "Path not found"},
      {FileStep::OpenInput, hostError(HostErrorKind::Busy), "Permission denied"},
      {FileStep::OpenAppend, hostError(HostErrorKind::Busy), "Permission denied"},
      {FileStep::OpenInput, hostError(HostErrorKind::Denied), "Path/File access error"},
      {FileStep::OpenOutput, hostError(HostErrorKind::Denied), "Path/File access error"},
      {FileStep::OpenInput, hostError(HostErrorKind::OutsideFolder), "Path/File access error"},
      {FileStep::CreateAppend, hostError(HostErrorKind::Denied), "Path/File access error"},
      {FileStep::CreateOutput, hostError(HostErrorKind::NoSpace), "Too many files"},
      {FileStep::CreateAppend, hostError(HostErrorKind::NoSpace), "Too many files"},
      {FileStep::OpenOutput, hostError(HostErrorKind::TooManyOpen), "Too many files"},
      {FileStep::OpenInput, hostError(HostErrorKind::TooManyOpen), "File not found"},
      {FileStep::OpenInput, hostError(HostErrorKind::Other), "File not found"},
      {FileStep::Write, hostError(HostErrorKind::NoSpace), "Disk full"},
      {FileStep::Write, hostError(HostErrorKind::Io), "Device I/O error"},
      {FileStep::Read, hostError(HostErrorKind::Io), "Device I/O error"},
      {FileStep::Read, hostError(HostErrorKind::NoSpace), "Device I/O error"},
      {FileStep::OpenInput, hostError(HostErrorKind::NoDevice), "Device unavailable"},
      {FileStep::OpenInput, hostError(HostErrorKind::NoMedium), "Disk not ready"},
      {FileStep::Read, hostError(HostErrorKind::WrongMedium), "Disk-media error"},
      {FileStep::Write, hostError(HostErrorKind::ReadOnly), "Permission denied"},
      {FileStep::OpenOutput, hostError(HostErrorKind::NoMemory), "Out of memory"},
      {FileStep::OpenOutput, hostError(HostErrorKind::Other), "Path/File access error"},
      {FileStep::Write, hostError(HostErrorKind::Other), "Device I/O error"},
  });
}

// The system's own numbers, each at a step where what the operator reads
// tells its kind from the others: a number sorted into the wrong kind reads
// wrong.
TEST(HostErrors, TheSystemsNumbersReadAsTheOperatorIsToldThem) {
  expectMessages({
      {FileStep::OpenInput, hostError(ENOENT), "File not found"},
      {FileStep::OpenInput, hostError(ENOTDIR), "Path not found"},
      {FileStep::OpenInput, hostError(EACCES), "Path/File access error"},
      {FileStep::OpenInput, hostError(EPERM), "Path/File access error"},
      {FileStep::OpenInput, hostError(EISDIR), "Path/File access error"},
      {FileStep::OpenInput, hostError(EXDEV), "Path/File access error"},
      {FileStep::OpenInput, hostError(ELOOP), "Path/File access error"},
      {FileStep::OpenInput, hostError(EBUSY), "Permission denied"},
      {FileStep::OpenInput, hostError(ETXTBSY), "Permission denied"},
      {FileStep::OpenInput, hostError(EAGAIN), "Permission denied"},
      {FileStep::Write, hostError(EROFS), "Permission denied"},
      {FileStep::OpenOutput, hostError(EMFILE), "Too many files"},
      {FileStep::OpenOutput, hostError(ENFILE), "Too many files"},
      {FileStep::Write, hostError(ENOSPC), "Disk full"},
      {FileStep::Write, hostError(EDQUOT), "Disk full"},
      {FileStep::Write, hostError(EFBIG), "Disk full"},
      {FileStep::OpenOutput, hostError(EIO), "Device I/O error"},
      {FileStep::OpenInput, hostError(ENXIO), "Device unavailable"},
      {FileStep::OpenInput, hostError(ENODEV), "Device unavailable"},
      {FileStep::OpenInput, hostError(ENOMEDIUM), "Disk not ready"},
      {FileStep::Read, hostError(EMEDIUMTYPE), "Disk-media error"},
      {FileStep::OpenOutput, hostError(ENOMEM), "Out of memory"},
      // No kind the operator is told of: what any other failure reads as.
      {FileStep::OpenOutput, hostError(EEXIST), "Path/File access error"},
      {FileStep::OpenOutput, hostError(ENOSYS), "Path/File access error"},
      {FileStep::OpenOutput, hostError(EINVAL), "Path/File access error"},
      {FileStep::OpenOutput, hostError(EPROTO), "Path/File access error"},
  });
}

}  // namespace
}  // namespace vortim
