#include "store/scratch.h"

#include "store/data_files.h"

namespace vortim {

void clearScratch(Channels& channels) {
  channels.openChannel(kScratchFile, kClearScratchChannel, ChannelMode::Output);
  channels.closeChannel(kClearScratchChannel);
}

void appendScratchRecord(Channels& channels, const PersonRecord& record) {
  if (!channels.isOpen(kScratchAppendChannel)) {
    channels.openChannel(kScratchFile, kScratchAppendChannel, ChannelMode::Append);
  }
  channels.writeRecordLine(kScratchAppendChannel, record);
}

CopiedRecords appendOtherRecords(Channels& channels, std::string_view keep, PersonRecord& record) {
  // Opened for the first record that goes there, as appendScratchRecord does.
  auto open = [&] {
    channels.openChannel(kScratchFile, kScratchAppendChannel, ChannelMode::Append);
  };
  return channels.copyRecords(kScanChannel, kScratchAppendChannel, keep, record, open);
}

void copyScratchBack(Channels& channels, PersonRecord& record) {
  channels.openChannel(kScratchFile, kCopyBackReadChannel, ChannelMode::Input);
  channels.openReplacement(kDatabaseFile, kCopyBackWriteChannel);
  // A delete of the last records leaves nothing to read: the database is
  // then rewritten empty rather than read past its end.
  while (!channels.atEndOfFile(kCopyBackReadChannel)) {
    channels.copyRecords(kCopyBackReadChannel, kCopyBackWriteChannel, std::nullopt, record);
  }
  channels.closeChannel(kCopyBackReadChannel);
  channels.closeChannel(kCopyBackWriteChannel);
  // clearScratch's steps, as steps of the copy back's own: a failure here
  // comes after the change is in place, and its place shows that.
  channels.openChannel(kScratchFile, kClearScratchChannel, ChannelMode::Output);
  channels.closeChannel(kClearScratchChannel);
  channels.changeSettled();
}

}  // namespace vortim
