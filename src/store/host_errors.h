// The one place where the host's failures become run-time error numbers.
#pragma once

#include "host/files/files.h"
#include "runtime/errors.h"

namespace vortim {

// What the channel was doing when the host failed; the same kind means
// different things at different steps (a lack of file handles, for one).
enum class FileStep {
  OpenInput,
  OpenOutput,
  OpenAppend,
  CreateOutput,  // the file for an Output open was missing
  CreateAppend,  // the file for an Append open was missing
  Read,          // reading blocks, and the look at an Append file's tail
  Write,         // block writes and the cuts that go with them
};

// The error number for `error` at `step`. NotFound at OpenInput gives File
// not found: whoever calls tells a missing folder apart first.
ErrorNumber errorForHostFailure(FileStep step, const HostError& error);

}  // namespace vortim
