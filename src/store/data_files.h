// The three data files and the channel numbers through which each flow uses
// them. Nothing else names a data file.
#pragma once

#include <array>
#include <string_view>

#include "store/channel_number.h"

namespace vortim {

inline constexpr std::string_view kDatabaseFile = "c:\\wtools\\db.fil";
inline constexpr std::string_view kScratchFile = "c:\\wtools\\ndb.fil";
// Written only by the copy command on quit.
inline constexpr std::string_view kBackupFile = "c:\\wtools\\dbbkup.fil";

// The files replaced whole through a temporary beside them, whose
// temporaries a killed run may leave behind.
inline constexpr std::array kReplacedFiles{kDatabaseFile, kScratchFile, kBackupFile};

// A flow opens and closes its own channels; at most two are open at a time.
inline constexpr OutputChannel kClearScratchChannel{44};        // scratch, Output
inline constexpr InputChannel kDuplicateCheckChannel{33};       // database
inline constexpr OutputChannel kNewRecordChannel{1};            // database, Append
inline constexpr InputChannel kScanChannel{3};                  // database
inline constexpr OutputChannel kScratchAppendChannel{4};        // scratch, Append
inline constexpr InputChannel kCopyBackReadChannel{11};         // scratch
inline constexpr ReplacementChannel kCopyBackWriteChannel{22};  // database
inline constexpr InputChannel kQuitLookChannel{5};              // database

}  // namespace vortim
