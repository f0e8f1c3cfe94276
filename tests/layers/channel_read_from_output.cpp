// Must not build: the scratch append channel is written, never read.
#include "store/channels.h"
#include "store/data_files.h"

namespace vortim {

void readFromOutput(Channels& channels, PersonRecord& record) {
  channels.readRecordItems(kScratchAppendChannel, record, Site::PassRead);
}

}  // namespace vortim
