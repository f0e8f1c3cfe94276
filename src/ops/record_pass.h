// What edit and delete share: one pass over the database file that copies
// every record that survives to the scratch file, its last name in capitals.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ops/headers.h"
#include "ops/program.h"

namespace vortim {

enum class PassOutcome { Abandoned, NoneFound, AllConfirmed };

struct RecordPass {
  // For the record in program.record, whose last name matched: false when
  // the operator did not confirm, which abandons the whole pass.
  std::function<bool()> offerMatch;
  // After `count` other records went to the scratch file, their last names
  // in capitals.
  std::function<void(std::size_t count)> othersCopied;
};

struct PassStart {
  bool databasePresent = false;  // a missing database file has no records
  bool damaged = false;          // reported already; the pass does nothing
  std::string searchName;
};

// After a second's pause, the dialogue's screen: `header`, the database
// file opened on the scan channel, and the last name asked for. A damaged
// database file (bytes behind its end mark) gets its report instead, and
// the pass then does nothing.
PassStart beginRecordPass(Program& program, const ScreenHeader& header);

// Reads every record of the database file and hands each to `pass`.
// Abandoning closes the channels and empties the scratch file at once; so
// does a damaged database file, after its report (Abandoned too). Otherwise
// the channels are closed at the end and the caller finishes.
PassOutcome runRecordPass(Program& program, const PassStart& start, const RecordPass& pass);

// A pass that found nothing: `message` and the name for a second, and the
// scratch file emptied again.
void endNotFound(Program& program, std::string_view message, const std::string& searchName);

// The database file rewritten from the scratch file (copyScratchBack); only
// once the new file is in place and durable does `sayDone` tell the operator
// so, for a second, before the screen is cleared. A failed rewrite stops the
// run before anything claims the change.
void copyBackThenSayDone(Program& program, const std::function<void()>& sayDone);

// Asks `question`; only an answer that is "Y" in capitals confirms.
bool confirmedBy(Program& program, std::string_view question);

}  // namespace vortim
