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

int errorForHostFailure(FileStep step, const HostError& error) {
  switch (error.kind) {
    case HostErrorKind::NotFound:
      if (step == FileStep::OpenInput) return kFileNotFound;
      return isOpen(step) || isCreate(step) ? kPathNotFound : kDeviceIoError;
    case HostErrorKind::NotAFolder:
      return kPathNotFound;
    case HostErrorKind::Denied:
    // A path that would lead out of drive C (through .. or a symlink).
    case HostErrorKind::OutsideFolder:
      return kPathFileAccessError;
    // Locked or held by another program, or a write-protected disk.
    case HostErrorKind::Busy:
    case HostErrorKind::ReadOnly:
      return kPermissionDenied;
    case HostErrorKind::TooManyOpen:
      if (step == FileStep::OpenInput) return kFileNotFound;
      if (step == FileStep::OpenOutput || step == FileStep::CreateOutput) return kTooManyFiles;
      return kPathFileAccessError;
    case HostErrorKind::NoSpace:
      // At a create it is the folder that has no room for another entry.
      if (step == FileStep::Write) return kDiskFull;
      return step == FileStep::Read ? kDeviceIoError : kTooManyFiles;
    case HostErrorKind::Io:
      return kDeviceIoError;
    case HostErrorKind::NoDevice:
      return kDeviceUnavailable;
    case HostErrorKind::NoMedium:
      return kDiskNotReady;
    case HostErrorKind::WrongMedium:
      return kDiskMediaError;
    case HostErrorKind::NoMemory:
      return kOutOfMemory;
    case HostErrorKind::Exists:
    case HostErrorKind::Unsupported:
    case HostErrorKind::Invalid:
    case HostErrorKind::Other:
      break;
  }
  if (step == FileStep::OpenInput) return kFileNotFound;
  if (isOpen(step) || isCreate(step)) return kPathFileAccessError;
  return kDeviceIoError;
}

}  // namespace vortim
