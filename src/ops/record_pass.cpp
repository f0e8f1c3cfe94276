#include "ops/record_pass.h"

#include "console/prompt.h"
#include "store/data_files.h"
#include "store/scratch.h"

namespace vortim {

PassOutcome runRecordPass(Program& program, const std::string& searchName, bool databasePresent,
                          const RecordPass& pass) {
  Channels& channels = program.channels;
  bool foundFlag = false;
  // A missing or empty database file holds no records, so nothing matches.
  if (databasePresent && !channels.atEndOfFile(kScanChannel)) {
    do {
      channels.readRecordItems(kScanChannel, program.record);
      if (recordsMatch(searchName, program.record)) {
        foundFlag = true;
        if (!pass.offerMatch()) {
          channels.closeChannel(kScanChannel);
          channels.closeChannel(kScratchAppendChannel);
          clearScratch(channels);
          return PassOutcome::Abandoned;
        }
      } else {
        pass.copyOther();
      }
    } while (!channels.atEndOfFile(kScanChannel));
  }
  channels.closeChannel(kScanChannel);
  channels.closeChannel(kScratchAppendChannel);
  return foundFlag ? PassOutcome::AllConfirmed : PassOutcome::NoneFound;
}

bool confirmedBy(Program& program, std::string_view question) {
  return toUpperCase(promptText(program.console, program.stops, question)) == "Y";
}

void upperCaseLastName(PersonRecord& record) {
  storeField(record, Field::LastName, toUpperCase(fieldText(record, Field::LastName)));
}

}  // namespace vortim
