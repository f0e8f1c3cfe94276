// What every dialogue of the program works with, passed explicitly.
#pragma once

#include <string>

#include "console/console.h"
#include "host/processes/processes.h"
#include "runtime/stops.h"
#include "store/channels.h"
#include "store/record.h"

namespace vortim {

struct Program {
  Console& console;
  Stops& stops;
  ProcessRunner& processes;
  Environment& environment;
  // The host folder that plays drive C.
  std::string driveFolder;
  Channels& channels;
  // The one shared record, zero-filled at start.
  PersonRecord& record;
};

}  // namespace vortim
