/*
 * Sorts errno values into the kinds that callers act on and builds the lines an operator reads. An
 * error made from a system number keeps that number, and describe takes its text from the system;
 * one made from a kind carries code 0 and gets its text from the table here.
 */
#include "host/descriptors/result.h"

#include <cerrno>
#include <cstring>

namespace vortim {

namespace {

HostErrorKind kindOf(int code) {
  switch (code) {
    case ENOENT:
      return HostErrorKind::NotFound;
    case ENOTDIR:
      return HostErrorKind::NotAFolder;
    case EEXIST:
    case ENOTEMPTY:
      return HostErrorKind::Exists;
    case EACCES:
    case EPERM:
    case EISDIR:
      return HostErrorKind::Denied;
    case EXDEV:
    case ELOOP:
      return HostErrorKind::OutsideFolder;
    case ETXTBSY:
    case EBUSY:
    // openTrusted returns EAGAIN when a folder changed under it, so that failure also reads as
    // Busy.
    case EAGAIN:
      return HostErrorKind::Busy;
    case EROFS:
      return HostErrorKind::ReadOnly;
    case EMFILE:
    case ENFILE:
      return HostErrorKind::TooManyOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return HostErrorKind::NoSpace;
    case EIO:
      return HostErrorKind::Io;
    case ENXIO:
    case ENODEV:
      return HostErrorKind::NoDevice;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
      return HostErrorKind::NoMedium;
#endif
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
      return HostErrorKind::WrongMedium;
#endif
    case ENOMEM:
      return HostErrorKind::NoMemory;
    case ENOSYS:
    // On Linux ENOTSUP has the same value, so a case of its own would be a duplicate and would not
    // compile.
    case EOPNOTSUPP:
      return HostErrorKind::Unsupported;
    case EINVAL:
    case ENAMETOOLONG:
      return HostErrorKind::Invalid;
    default:
      return HostErrorKind::Other;
  }
}

// Without a default case, a compiler that checks switches over enums can point out a kind added
// without a text.
const char* textOf(HostErrorKind kind) {
  switch (kind) {
    case HostErrorKind::NotFound:
      return "not found";
    case HostErrorKind::NotAFolder:
      return "not a folder";
    case HostErrorKind::Exists:
      return "already exists";
    case HostErrorKind::Denied:
      return "permission denied";
    case HostErrorKind::OutsideFolder:
      return "leads out of its folder";
    case HostErrorKind::Busy:
      return "in use by another program";
    case HostErrorKind::ReadOnly:
      return "read-only";
    case HostErrorKind::TooManyOpen:
      return "too many open files";
    case HostErrorKind::NoSpace:
      return "no space left";
    case HostErrorKind::Io:
      return "input/output error";
    case HostErrorKind::NoDevice:
      return "no such device";
    case HostErrorKind::NoMedium:
      return "no medium";
    case HostErrorKind::WrongMedium:
      return "wrong medium type";
    case HostErrorKind::NoMemory:
      return "out of memory";
    case HostErrorKind::Unsupported:
      return "not supported";
    case HostErrorKind::Invalid:
      return "invalid argument";
    case HostErrorKind::Other:
      break;
  }
  return "failed";
}

}  // namespace

HostError hostError(int code, std::string doing) {
  return HostError{kindOf(code), code, std::move(doing)};
}

// Call it before anything else that may set errno, or the error names the wrong cause.
HostError lastHostError(std::string doing) { return hostError(errno, std::move(doing)); }

HostError hostError(HostErrorKind kind, std::string doing) {
  // Code 0 tells describe that there is no system text to ask for.
  return HostError{kind, 0, std::move(doing)};
}

std::string describe(const HostError& error) {
  // NoSpace made by kind, with doing "saving", gives "saving: no space left"; made from ENOSPC, it
  // gives strerror's words after the colon.
  std::string text = error.code != 0 ? std::strerror(error.code) : textOf(error.kind);
  return error.doing.empty() ? text : error.doing + ": " + text;
}

std::string Refusal::text() const {
  std::string text = refused;
  // A separator goes in only when text stands before it: with `refused` empty, reason "r" and fix
  // "f" give "r; f".
  if (!reason.empty()) text += (text.empty() ? "" : ": ") + reason;
  if (!fix.empty()) text += (text.empty() ? "" : "; ") + fix;
  return text;
}

}  // namespace vortim
