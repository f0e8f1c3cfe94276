// What edit and delete share: one pass over the database file that copies
// every record that survives to the scratch file, its last name in capitals.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/program.h"

namespace vortim {

enum class PassOutcome { Abandoned, NoneFound, AllConfirmed };

struct RecordPass {
  // For the record in program.record, whose last name matched: false when
  // the operator did not confirm, which abandons the whole pass.
  std::function<bool()> offerMatch;
  // For every other record: copy it to the scratch file.
  std::function<void()> copyOther;
};

// Reads every record of the database file (open on the scan channel, when
// `databasePresent`) and hands each to `pass`. Abandoning closes the
// channels and empties the scratch file at once; otherwise the channels are
// closed at the end and the caller finishes the pass.
PassOutcome runRecordPass(Program& program, const std::string& searchName, bool databasePresent,
                          const RecordPass& pass);

// Asks `question`; only an answer that is "Y" in capitals confirms.
bool confirmedBy(Program& program, std::string_view question);

// The record's last name in capitals, as every pass writes it back.
void upperCaseLastName(PersonRecord& record);

}  // namespace vortim
