/*
 * Turns a failed host file operation into one of the program's error numbers. The kind of failure
 * picks the case, and where one kind means different things at different moments, the step that
 * failed decides within it. Kinds without a number of their own leave the switch and are judged by
 * the step alone.
 */
#include "store/host_errors.h"

#include "runtime/errors.h"

namespace vortim {

namespace {

bool isOpen(FileStep step) {
  return step == FileStep::OpenInput || step == FileStep::OpenOutput ||
         step == FileStep::OpenAppend;
}

bool isCreate(FileStep step) {
  return step == FileStep::CreateOutput || step == FileStep::CreateAppend;
}

}  // namespace

ErrorNumber errorForHostFailure(FileStep step, const HostError& error) {
  switch (error.kind) {
    case HostErrorKind::NotFound:
      if (step == FileStep::OpenInput) return ErrorNumber::FileNotFound;
      // An open for output or append gets here too: NotFound at OpenAppend gives PathNotFound, at
      // Read DeviceIoError.
      return isOpen(step) || isCreate(step) ? ErrorNumber::PathNotFound
                                            : ErrorNumber::DeviceIoError;
    case HostErrorKind::NotAFolder:
      return ErrorNumber::PathNotFound;
    case HostErrorKind::Denied:
    // A path that would lead out of drive C (through .. or a symlink).
    case HostErrorKind::OutsideFolder:
      return ErrorNumber::PathFileAccessError;
    // Locked or held by another program, or a write-protected disk.
    case HostErrorKind::Busy:
    case HostErrorKind::ReadOnly:
      return ErrorNumber::PermissionDenied;
    case HostErrorKind::TooManyOpen:
      if (step == FileStep::OpenInput) return ErrorNumber::FileNotFound;
      if (step == FileStep::OpenOutput || step == FileStep::CreateOutput)
        return ErrorNumber::TooManyFiles;
      // Append parts from output here: OpenAppend and CreateAppend end on this line, as do Read
      // and Write.
      return ErrorNumber::PathFileAccessError;
    case HostErrorKind::NoSpace:
      // At a create it is the folder that has no room for another entry.
      if (step == FileStep::Write) return ErrorNumber::DiskFull;
      return step == FileStep::Read ? ErrorNumber::DeviceIoError : ErrorNumber::TooManyFiles;
    case HostErrorKind::Io:
      return ErrorNumber::DeviceIoError;
    case HostErrorKind::NoDevice:
      return ErrorNumber::DeviceUnavailable;
    case HostErrorKind::NoMedium:
      return ErrorNumber::DiskNotReady;
    case HostErrorKind::WrongMedium:
      return ErrorNumber::DiskMediaError;
    case HostErrorKind::NoMemory:
      return ErrorNumber::OutOfMemory;
    case HostErrorKind::Exists:
    case HostErrorKind::Unsupported:
    case HostErrorKind::Invalid:
    case HostErrorKind::Other:
      // With no default label, a kind added to the enum but not to this switch also falls through
      // to the step-only answers below.
      break;
  }
  if (step == FileStep::OpenInput) return ErrorNumber::FileNotFound;
  if (isOpen(step) || isCreate(step)) return ErrorNumber::PathFileAccessError;
  // Left for steps that neither open nor create, such as Read and Write.
  return ErrorNumber::DeviceIoError;
}

}  // namespace vortim
