#include "store/host_errors.h"

#include <cerrno>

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

int errorForHostFailure(FileStep step, HostError error) {
  switch (error) {
    case ENOENT:
      if (step == FileStep::OpenInput) return kFileNotFound;
      return isOpen(step) || isCreate(step) ? kPathNotFound : kDeviceIoError;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    // A path that would lead out of drive C (through .. or a symlink).
    case EXDEV:
    case ELOOP:
      return kPathFileAccessError;
    // Locked or held by another program, or a write-protected disk.
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
    case EROFS:
      return kPermissionDenied;
    case EMFILE:
    case ENFILE:
      if (step == FileStep::OpenInput) return kFileNotFound;
      if (step == FileStep::OpenOutput || step == FileStep::CreateOutput) return kTooManyFiles;
      return kPathFileAccessError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // At a create it is the folder that has no room for another entry.
      if (step == FileStep::Write) return kDiskFull;
      return step == FileStep::Read ? kDeviceIoError : kTooManyFiles;
    case EIO:
      return kDeviceIoError;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
      return kDiskNotReady;
#endif
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
      return kDiskMediaError;
#endif
    case ENOMEM:
      return kOutOfMemory;
    default:
      break;
  }
  if (step == FileStep::OpenInput) return kFileNotFound;
  if (isOpen(step) || isCreate(step)) return kPathFileAccessError;
  return kDeviceIoError;
}

}  // namespace vortim
