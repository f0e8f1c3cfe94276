// The database file is never changed in place: edit and delete append every
// surviving record to the scratch file, which then replaces the database's
// content. Between flows the scratch file exists and is empty.
#pragma once

#include <cstddef>
#include <string_view>

#include "store/channels.h"
#include "store/record.h"

namespace vortim {

// Leaves the scratch file existing and empty. Fails with Path not found
// when c:\wtools is missing. Each step here hands its failure back, as the
// channels do.
StepResult<> clearScratch(Channels& channels);

// Adds `record` as one line at the end of the scratch file. The scratch
// channel stays open for the next record of the pass and its lines go out a
// block at a time: whoever runs the pass closes the channel at its end,
// before anything touches the database file, so a failed write ends the
// pass with the database as it was. Nothing else reads the scratch file, and
// a kill leaves the database old or new either way.
StepResult<> appendScratchRecord(Channels& channels, const PersonRecord& record);

// Adds to the scratch file, as appendScratchRecord does, the records ahead
// on the scan channel whose last name is not `keep`, each with its last
// name in capitals (Channels::copyRecords): up to a record with the name,
// read into `record` instead.
// A read that fails fails at `readSite`.
StepResult<CopiedRecords> appendOtherRecords(Channels& channels, std::string_view keep,
                                             PersonRecord& record, Site readSite);

// Rewrites the database file from the scratch file, every last name in
// capitals, then empties the scratch file. The database file is replaced
// whole: a failure on the way leaves it as it was, with the scratch file
// holding every record. An empty scratch file gives an empty database file.
// Where this run's pass wrote the scratch file and every line of it is as
// the copy would write it (Channels::moveOver), the scratch file itself
// takes the database's place and mode, and a new empty one (0600) is laid
// down; the database file's bytes and mode are the same either way.
StepResult<> copyScratchBack(Channels& channels, PersonRecord& record);

}  // namespace vortim
