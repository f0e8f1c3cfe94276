// Must build: each flow's channel used in the mode it was opened for.
#include "store/channels.h"
#include "store/data_files.h"

namespace vortim {

void keptModes(Channels& channels, PersonRecord& record) {
  (void)channels.readRecordItems(kScanChannel, record, Site::PassRead);
  (void)channels.writeRecordLine(kScratchAppendChannel, record, Site::AppendScratchCopy);
  (void)channels.writeRecordLine(kCopyBackWriteChannel, record, Site::AppendScratchCopy);
}

}  // namespace vortim
