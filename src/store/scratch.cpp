#include "store/scratch.h"

#include "store/data_files.h"

namespace vortim {

void clearScratch(Channels& channels) {
  channels.openChannel(kScratchFile, kClearScratchChannel, ChannelMode::Output,
                       Site::ClearScratchOpen);
  channels.closeChannel(kClearScratchChannel, Site::ClearScratchClose);
}

void upperCaseLastNameInPlace(PersonRecord& record) {
  if (record.wholeTexts.find(Field::LastName) != nullptr) {
    upperCaseLastName(record);
    return;
  }
  for (char& c : record.lastName) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
}

void appendScratchRecord(Channels& channels, const PersonRecord& record,
                         const std::function<void()>& whileOpen) {
  if (!channels.isOpen(kScratchAppendChannel)) {
    channels.openChannel(kScratchFile, kScratchAppendChannel, ChannelMode::Append,
                         Site::AppendScratchOpen);
  }
  channels.copyRecordLine(kScanChannel, kScratchAppendChannel, record, Site::AppendScratchCopy);
  if (whileOpen) whileOpen();
}

std::size_t appendScratchLines(Channels& channels, std::string_view keep, PersonRecord& record) {
  if (!channels.isOpen(kScratchAppendChannel)) {
    // Opened for the first record that goes there, as appendScratchRecord does.
    if (!channels.writerFormLineAhead(kScanChannel, keep, Site::AppendLinesLook)) return 0;
    channels.openChannel(kScratchFile, kScratchAppendChannel, ChannelMode::Append,
                         Site::AppendLinesOpen);
  }
  return channels.copyWriterFormLines(kScanChannel, kScratchAppendChannel, keep, record,
                                      Site::AppendLinesCopy);
}

void copyScratchBack(Channels& channels, PersonRecord& record) {
  channels.openChannel(kScratchFile, kCopyBackReadChannel, ChannelMode::Input,
                       Site::CopyBackOpenScratch);
  channels.openReplacement(kDatabaseFile, kCopyBackWriteChannel, Site::CopyBackOpenDatabase);
  // A delete of the last records leaves nothing to read: the database is
  // then rewritten empty rather than read past its end.
  while (!channels.atEndOfFile(kCopyBackReadChannel, Site::CopyBackAtEnd)) {
    if (channels.copyWriterFormLines(kCopyBackReadChannel, kCopyBackWriteChannel, std::nullopt,
                                     record, Site::CopyBackCopyLines) > 0) {
      continue;
    }
    channels.readRecordItems(kCopyBackReadChannel, record, Site::CopyBackRead);
    upperCaseLastNameInPlace(record);
    channels.copyRecordLine(kCopyBackReadChannel, kCopyBackWriteChannel, record,
                            Site::CopyBackCopyRecord);
  }
  channels.closeChannel(kCopyBackReadChannel, Site::CopyBackCloseScratch);
  channels.closeChannel(kCopyBackWriteChannel, Site::CopyBackCloseDatabase);
  // clearScratch's steps, as steps of the copy back's own: a failure here
  // comes after the change is in place, and its place shows that.
  channels.openChannel(kScratchFile, kClearScratchChannel, ChannelMode::Output,
                       Site::CopyBackClearScratchOpen);
  channels.closeChannel(kClearScratchChannel, Site::CopyBackClearScratchClose);
  channels.changeSettled();
}

}  // namespace vortim
