// How a step fails by value. A host call gives success, a value, or a
// failure sorted into the kinds that the layers above act on: the host alone
// reads errno; callers switch on the kind and show the text, never the
// system's number. A check gives a value or a refusal with its parts.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vortim {

enum class HostErrorKind {
  NotFound,       // the file, or a folder on the way, is not there
  NotAFolder,     // a name on the way to it is a file, not a folder
  Exists,         // something is already there
  Denied,         // no permission, or not a regular file (a folder, a FIFO)
  OutsideFolder,  // a ".." or a symlink would lead out of the folder held
  Busy,           // locked or held by another program
  ReadOnly,       // a write-protected disk
  TooManyOpen,    // no descriptors left, for the process or the system
  NoSpace,        // the disk, the quota or the file size limit is full
  Io,             // the device failed to read or write
  NoDevice,       // the device or its driver is missing
  NoMedium,       // no disk in the drive
  WrongMedium,    // a disk the drive cannot read
  NoMemory,
  Unsupported,  // the system cannot do this here; the caller has a way round
  Invalid,      // a name or an argument the system refuses
  Other,
};

struct HostError {
  HostErrorKind kind = HostErrorKind::Other;
  // The system's own number, kept for the text of a message only.
  int code = 0;
  // What was being done, for a message ("creating /home/ann/wtools"); may
  // be empty.
  std::string doing;
};

// The error for the system's number `code`; with `doing` as its context.
HostError hostError(int code, std::string doing = {});
// The error for the errno now set.
HostError lastHostError(std::string doing = {});
// A failure of this program's own making: `kind`, without a system number.
HostError hostError(HostErrorKind kind, std::string doing = {});
// One line for an operator: "doing: the system's text", or the text alone.
std::string describe(const HostError& error);

// Why the program will not do something, for the operator: what it will
// not do, the reason, and what would make it possible, kept apart so that
// a caller can add to a part and a test can check one.
struct Refusal {
  std::string refused;  // "refusing to use drive C"; may be empty
  std::string reason;   // "/home/ann/x is writable by group or others"
  std::string fix;      // "make it private with: chmod go-w /home/ann/x"; may be empty
  // "refused: reason; fix", the parts that are there.
  std::string text() const;
};

// The one way to fail by value: a `T` (nothing, for `void`), or the error
// `E` that stands in its place. Its uses are named by what fails:
// HostResult for a host call, Allowed for a check that may refuse.
template <typename T, typename E>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  Outcome(E error) : outcome_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return outcome_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // The value; only when ok().
  T& value() { return std::get<0>(outcome_); }
  const T& value() const { return std::get<0>(outcome_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The failure; only when !ok().
  const E& error() const { return std::get<1>(outcome_); }
  // The outcome without the value.
  Outcome<void, E> status() const { return ok() ? Outcome<void, E>() : Outcome<void, E>(error()); }
  bool failedWith(HostErrorKind kind) const requires std::is_same_v<E, HostError> {
    return !ok() && error().kind == kind;
  }

 private:
  std::variant<T, E> outcome_;
};

template <typename E>
class [[nodiscard]] Outcome<void, E> {
 public:
  Outcome() = default;  // success
  Outcome(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  // The failure; only when !ok().
  const E& error() const { return *error_; }
  bool failedWith(HostErrorKind kind) const requires std::is_same_v<E, HostError> {
    return error_ && error_->kind == kind;
  }

 private:
  std::optional<E> error_;
};

// A host call that gives a `T` when it works.
template <typename T = void>
using HostResult = Outcome<T, HostError>;
// A host call with nothing to return but whether it worked.
using HostStatus = HostResult<>;

// A check that may refuse: a `T` (nothing, for `void`), or why not.
template <typename T = void>
using Allowed = Outcome<T, Refusal>;

}  // namespace vortim
