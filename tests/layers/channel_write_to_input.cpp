// Must not build: the scan channel is read, never written.
#include "store/channels.h"
#include "store/data_files.h"

namespace vortim {

void writeToInput(Channels& channels, PersonRecord& record) {
  channels.writeRecordLine(kScanChannel, record, Site::AppendScratchCopy);
}

}  // namespace vortim
