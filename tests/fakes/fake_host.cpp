/*
 * Builds the stops, channels and program on first use, each from the ones before it, and turns the
 * exceptions that end a run into run()'s result.
 */
#include "fakes/fake_host.h"

namespace vortim {

FakeMachine::FakeMachine() { files.addFolder(driveFolder + "/wtools"); }

Stops& FakeMachine::stops() {
  if (!stops_) stops_ = std::make_unique<Stops>(console, streams);
  return *stops_;
}

Channels& FakeMachine::channels() {
  if (!channels_)
    channels_ = std::make_unique<Channels>(fileSystem ? *fileSystem : faults, stops(), driveFolder);
  return *channels_;
}

Program& FakeMachine::program() {
  if (!program_) {
    program_.reset(
        new Program{console, stops(), processes, environment, driveFolder, channels(), record});
  }
  return *program_;
}

bool FakeMachine::run(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    exitStatus = end.status;
    return true;
  } catch (const ScriptEnded&) {
    return false;
  }
  // A body that simply returns also gives false, and exitStatus keeps its earlier value.
  return false;
}

}  // namespace vortim
