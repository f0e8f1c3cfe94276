// The fault sweep: a run made once with nothing failing, then once more for
// each file call that run made, with that one call failing, on the fake
// files or on real ones, under the power-cut model so that the power can be
// cut after the failure too.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "fakes/faulty_files.h"
#include "fakes/power_cut_files.h"
#include "fakes/test_drives.h"

namespace vortim {

// The `nth` call of kind `call` (1: the first) fails with `error`.
struct Fault {
  FileCall call;
  int nth;
  int error;
};

inline std::string describe(const Fault& fault) {
  return "call " + std::to_string(static_cast<int>(fault.call)) + " #" + std::to_string(fault.nth) +
         " errno " + std::to_string(fault.error);
}

// What one run of a sweep works on: a drive C of its own (`real`: in a
// folder on disk), under the power-cut model, `fault` armed.
class SweptDrive {
 public:
  SweptDrive(bool real, std::optional<Fault> fault)
      : drive_(makeTestDrive(real)), power_(drive_->files()), faulty_(power_) {
    if (fault) faulty_.failCall(fault->call, fault->nth, fault->error);
  }
  SweptDrive(const SweptDrive&) = delete;
  SweptDrive& operator=(const SweptDrive&) = delete;

  TestDrive& drive() { return *drive_; }
  // From now on the calls are counted afresh, with `fault` armed: what a
  // run sets up first is not swept.
  void sweepFromNow(std::optional<Fault> fault) {
    faulty_.calls.clear();
    if (fault) faulty_.failCall(fault->call, fault->nth, fault->error);
  }
  // The files the run is to use.
  FileSystem& files() { return faulty_; }
  // How often the run made each call.
  std::map<FileCall, int> calls() const {
    std::map<FileCall, int> counts;
    for (FileCall call : faulty_.calls) ++counts[call];
    return counts;
  }
  std::size_t openHandles() const { return power_.openHandles(); }
  // The power cut, and the drive as a disk holds it when the power is back
  // (the name changes no folder sync made durable dropped).
  void cutPower() { power_.restart(UnsyncedNames::Dropped); }

 private:
  std::unique_ptr<TestDrive> drive_;
  PowerCutFileSystem power_;
  FaultyFileSystem faulty_;
};

// Calls `run` with each fault that the `calls` of a clean run allow: each
// kind of call, each of its calls, failing with each of `errors`, under a
// trace that names the fault. Gives how many faults it injected.
inline int sweepFaults(const std::map<FileCall, int>& calls, std::initializer_list<int> errors,
                       const std::function<void(const Fault&)>& run) {
  int injected = 0;
  for (auto [call, count] : calls) {
    for (int nth = 1; nth <= count; ++nth) {
      for (int error : errors) {
        Fault fault{call, nth, error};
        SCOPED_TRACE(describe(fault));
        run(fault);
        ++injected;
      }
    }
  }
  return injected;
}

}  // namespace vortim
