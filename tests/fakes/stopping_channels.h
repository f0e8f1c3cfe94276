// The channels as a flow uses them: every failure handed back stops the run
// at once (Stops::orStop), so a test reads the report the operator would.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "runtime/stops.h"
#include "store/channels.h"

namespace vortim {

// Each call goes on to the Channels with the caller's Site, and orStop turns the result into its
// plain value, so a flow reads as straight steps without testing for failures. No state is kept
// here: a channel opened through this class is open in the Channels itself.
class StoppingChannels {
 public:
  StoppingChannels(Channels& channels, Stops& stops) : channels_(channels), stops_(stops) {}

  // The number and mode are plain arguments here; the typed openings below fix the kind of channel
  // at compile time.
  void openChannel(std::string_view path, int number, ChannelMode mode, Site site) {
    stops_.orStop(channels_.openChannel(path, number, mode, site));
  }
  void openInput(std::string_view path, InputChannel channel, Site site) {
    stops_.orStop(channels_.openInput(path, channel, site));
  }
  void openOutput(std::string_view path, OutputChannel channel, Site site) {
    stops_.orStop(channels_.openOutput(path, channel, site));
  }
  void openAppend(std::string_view path, OutputChannel channel, Site site) {
    stops_.orStop(channels_.openAppend(path, channel, site));
  }
  void openReplacement(std::string_view path, ReplacementChannel channel, Site site) {
    stops_.orStop(channels_.openReplacement(path, channel, site));
  }
  // The bool is an ordinary answer and goes back to the caller; only a failure stops the run.
  bool openInputIfPresent(std::string_view path, InputChannel channel, Site site) {
    return stops_.orStop(channels_.openInputIfPresent(path, channel, site));
  }
  // Takes a plain int as openChannel does, or a typed channel number; the overloads of Channels
  // tell them apart.
  template <typename Number>
  void closeChannel(Number number, Site site) {
    stops_.orStop(channels_.closeChannel(number, site));
  }
  bool atEndOfFile(InputChannel channel, Site site) {
    return stops_.orStop(channels_.atEndOfFile(channel, site));
  }
  template <ChannelUse Use>
  void writeRecordLine(ChannelNumber<Use> channel, const PersonRecord& record, Site site) {
    stops_.orStop(channels_.writeRecordLine(channel, record, site));
  }
  // Reading and writing each carry a Site of their own, since one call does both. `openTo` hands
  // its failure back as a StepResult and does not stop by itself, so that failure can travel
  // through copyRecords to the one orStop here. It may be empty, as when the caller has already
  // opened `to`. `record` is the caller's own and is changed in place.
  template <ChannelUse Use>
  CopiedRecords copyRecords(InputChannel from, ChannelNumber<Use> to,
                            std::optional<std::string_view> keep, PersonRecord& record,
                            const std::function<StepResult<>()>& openTo, Site readSite,
                            Site writeSite) {
    return stops_.orStop(
        channels_.copyRecords(from, to, keep, record, openTo, readSite, writeSite));
  }
  CopiedRecords skipRecords(InputChannel channel, std::string_view keep, PersonRecord& record,
                            Site site) {
    return stops_.orStop(channels_.skipRecords(channel, keep, record, site));
  }
  void readRecordItems(InputChannel channel, PersonRecord& record, Site site) {
    stops_.orStop(channels_.readRecordItems(channel, record, site));
  }
  // Damage comes back as a value for the caller to judge, nullopt included.
  std::optional<FileDamage> lookForDamage(InputChannel channel, Site site) {
    return stops_.orStop(channels_.lookForDamage(channel, site));
  }
  // A plain bool with no failure in it, so neither orStop nor a Site is needed.
  bool isOpen(int number) const { return channels_.isOpen(number); }
  template <ChannelUse Use>
  bool isOpen(ChannelNumber<Use> channel) const {
    return channels_.isOpen(channel);
  }

 private:
  // Borrowed, not owned: both must outlive this object.
  Channels& channels_;
  Stops& stops_;
};

}  // namespace vortim
