/*
 * Maps each run-time error number to the fixed text that a stop reports, through one switch with a
 * fallback for numbers that have no text.
 */
#include "runtime/errors.h"

namespace vortim {

// The returned views refer to string literals, so they stay valid for the whole run and callers
// may keep them without copying.
std::string_view errorMessage(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::IllegalFunctionCall:
      return "Illegal function call";
    case ErrorNumber::Overflow:
      return "Overflow";
    case ErrorNumber::OutOfMemory:
      return "Out of memory";
    case ErrorNumber::TypeMismatch:
      return "Type mismatch";
    case ErrorNumber::OutOfStringSpace:
      return "Out of string space";
    case ErrorNumber::DeviceFault:
      return "Device fault";
    case ErrorNumber::BadFileNameOrNumber:
      return "Bad file name or number";
    case ErrorNumber::FileNotFound:
      return "File not found";
    case ErrorNumber::BadFileMode:
      return "Bad file mode";
    case ErrorNumber::FileAlreadyOpen:
      return "File already open";
    case ErrorNumber::DeviceIoError:
      return "Device I/O error";
    case ErrorNumber::DiskFull:
      return "Disk full";
    case ErrorNumber::InputPastEndOfFile:
      return "Input past end of file";
    case ErrorNumber::TooManyFiles:
      return "Too many files";
    case ErrorNumber::DeviceUnavailable:
      return "Device unavailable";
    case ErrorNumber::PermissionDenied:
      return "Permission denied";
    case ErrorNumber::DiskNotReady:
      return "Disk not ready";
    case ErrorNumber::DiskMediaError:
      return "Disk-media error";
    case ErrorNumber::PathFileAccessError:
      return "Path/File access error";
    case ErrorNumber::PathNotFound:
      return "Path not found";
    // Takes UnprintableError and any value cast from a number outside the enum. An enumerator
    // added without a case also lands here, and the default keeps compilers from giving their
    // usual missing-case warning.
    default:
      return "Unprintable error";
  }
}

}  // namespace vortim
