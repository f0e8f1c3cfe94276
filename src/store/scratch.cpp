#include "store/scratch.h"

#include "store/data_files.h"

namespace vortim {

void clearScratch(Channels& channels) {
  channels.openOutput(kScratchFile, kClearScratchChannel, Site::ClearScratchOpen);
  channels.closeChannel(kClearScratchChannel, Site::ClearScratchClose);
}

void appendScratchRecord(Channels& channels, const PersonRecord& record) {
  if (!channels.isOpen(kScratchAppendChannel)) {
    channels.openAppend(kScratchFile, kScratchAppendChannel, Site::AppendScratchOpen);
  }
  channels.writeRecordLine(kScratchAppendChannel, record, Site::AppendScratchCopy);
}

CopiedRecords appendOtherRecords(Channels& channels, std::string_view keep, PersonRecord& record,
                                 Site readSite) {
  // Opened for the first record that goes there, as appendScratchRecord does.
  auto open = [&] {
    channels.openAppend(kScratchFile, kScratchAppendChannel, Site::AppendLinesOpen);
  };
  return channels.copyRecords(kScanChannel, kScratchAppendChannel, keep, record, open, readSite,
                              Site::AppendLinesCopy);
}

void copyScratchBack(Channels& channels, PersonRecord& record) {
  channels.openInput(kScratchFile, kCopyBackReadChannel, Site::CopyBackOpenScratch);
  channels.openReplacement(kDatabaseFile, kCopyBackWriteChannel, Site::CopyBackOpenDatabase);
  // A delete of the last records leaves nothing to read: the database is
  // then rewritten empty rather than read past its end.
  while (!channels.atEndOfFile(kCopyBackReadChannel, Site::CopyBackAtEnd)) {
    channels.copyRecords(kCopyBackReadChannel, kCopyBackWriteChannel, std::nullopt, record, nullptr,
                         Site::CopyBackRead, Site::CopyBackCopyLines);
  }
  channels.closeChannel(kCopyBackReadChannel, Site::CopyBackCloseScratch);
  channels.closeChannel(kCopyBackWriteChannel, Site::CopyBackCloseDatabase);
  // clearScratch's steps, as steps of the copy back's own: a failure here
  // comes after the change is in place, and its place shows that.
  channels.openOutput(kScratchFile, kClearScratchChannel, Site::CopyBackClearScratchOpen);
  channels.closeChannel(kClearScratchChannel, Site::CopyBackClearScratchClose);
  channels.changeSettled();
}

}  // namespace vortim
