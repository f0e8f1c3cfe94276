#include "store/scratch.h"

#include "store/data_files.h"

namespace vortim {

StepResult<> clearScratch(Channels& channels) {
  if (StepResult<> opened =
          channels.openOutput(kScratchFile, kClearScratchChannel, Site::ClearScratchOpen);
      !opened) {
    return opened;
  }
  return channels.closeChannel(kClearScratchChannel, Site::ClearScratchClose);
}

StepResult<> appendScratchRecord(Channels& channels, const PersonRecord& record) {
  if (!channels.isOpen(kScratchAppendChannel)) {
    if (StepResult<> opened =
            channels.openAppend(kScratchFile, kScratchAppendChannel, Site::AppendScratchOpen);
        !opened) {
      return opened;
    }
  }
  return channels.writeRecordLine(kScratchAppendChannel, record, Site::AppendScratchCopy);
}

StepResult<CopiedRecords> appendOtherRecords(Channels& channels, std::string_view keep,
                                             PersonRecord& record, Site readSite) {
  // Opened for the first record that goes there, as appendScratchRecord does.
  auto open = [&] {
    return channels.openAppend(kScratchFile, kScratchAppendChannel, Site::AppendLinesOpen);
  };
  return channels.copyRecords(kScanChannel, kScratchAppendChannel, keep, record, open, readSite,
                              Site::AppendLinesCopy);
}

namespace {

// The records of the scratch file, open on the copy back's channel, written
// to a new database file line by line.
StepResult<> copyLineByLine(Channels& channels, PersonRecord& record) {
  if (StepResult<> opened = channels.openReplacement(kDatabaseFile, kCopyBackWriteChannel,
                                                     Site::CopyBackOpenDatabase);
      !opened) {
    return opened;
  }
  // A delete of the last records leaves nothing to read: the database is
  // then rewritten empty rather than read past its end.
  for (;;) {
    StepResult<bool> atEnd = channels.atEndOfFile(kCopyBackReadChannel, Site::CopyBackAtEnd);
    if (!atEnd) return atEnd.error();
    if (*atEnd) break;
    StepResult<CopiedRecords> copied =
        channels.copyRecords(kCopyBackReadChannel, kCopyBackWriteChannel, std::nullopt, record,
                             nullptr, Site::CopyBackRead, Site::CopyBackCopyLines);
    if (!copied) return copied.error();
  }
  if (StepResult<> closed = channels.closeChannel(kCopyBackReadChannel, Site::CopyBackCloseScratch);
      !closed) {
    return closed;
  }
  return channels.closeChannel(kCopyBackWriteChannel, Site::CopyBackCloseDatabase);
}

}  // namespace

StepResult<> copyScratchBack(Channels& channels, PersonRecord& record) {
  if (StepResult<> opened =
          channels.openInput(kScratchFile, kCopyBackReadChannel, Site::CopyBackOpenScratch);
      !opened) {
    return opened;
  }
  // A pass that wrote every line in its final form leaves a scratch file
  // that is the new database already: it is moved into place rather than
  // read back and written again.
  StepResult<bool> moved =
      channels.moveOver(kCopyBackReadChannel, kDatabaseFile, Site::CopyBackMoveScratch);
  if (!moved) return moved.error();
  if (!*moved) {
    if (StepResult<> copied = copyLineByLine(channels, record); !copied) return copied;
  }
  // clearScratch's steps, as steps of the copy back's own: a failure here
  // comes after the change is in place, and its place shows that.
  if (StepResult<> opened =
          channels.openOutput(kScratchFile, kClearScratchChannel, Site::CopyBackClearScratchOpen);
      !opened) {
    return opened;
  }
  if (StepResult<> closed =
          channels.closeChannel(kClearScratchChannel, Site::CopyBackClearScratchClose);
      !closed) {
    return closed;
  }
  channels.changeSettled();
  return {};
}

}  // namespace vortim
