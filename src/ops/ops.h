// The three dialogues that change the database file. Each starts with no
// channel open and comes back (to the top of the menu loop) with none open.
#pragma once

#include "ops/program.h"

namespace vortim {

// Checks a typed last name against every record, then asks for the new
// record's fields and appends it as one line to the database file.
void createRecord(Program& program);

// Offers every record with a typed last name for new field values; when all
// are confirmed, the database file is rewritten through the scratch file.
void editRecord(Program& program);

// Offers every record with a typed last name for deletion; when all are
// confirmed, the database file is rewritten without them.
void deleteRecord(Program& program);

}  // namespace vortim
