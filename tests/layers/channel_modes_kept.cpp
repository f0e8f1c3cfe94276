// Must build: each flow's channel used in the mode it was opened for.
#include "store/channels.h"
#include "store/data_files.h"

namespace vortim {

void keptModes(Channels& channels, PersonRecord& record) {
  channels.readRecordItems(kScanChannel, record, Site::PassRead);
  channels.writeRecordLine(kScratchAppendChannel, record, Site::AppendScratchCopy);
  channels.writeRecordLine(kCopyBackWriteChannel, record, Site::AppendScratchCopy);
}

}  // namespace vortim
