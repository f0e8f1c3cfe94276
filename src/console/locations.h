// The place of every step that can stop the run, shown in the fatal report
// as segment:offset. The segment names the module, the offset the step, so
// each failing step has a pair of its own; add new steps here.
#pragma once

#include <array>

#include "console/stops.h"

namespace vortim::location {

// The quit path.
inline constexpr ErrorLocation kSortCommand{0x1A00, 0x0130};
inline constexpr ErrorLocation kCopyCommand{0x1A00, 0x0174};

// The file channels.
inline constexpr ErrorLocation kOpenIllegalNumber{0x2200, 0x0012};
inline constexpr ErrorLocation kOpenBadNumber{0x2200, 0x001C};
inline constexpr ErrorLocation kOpenNumberInUse{0x2200, 0x002A};
inline constexpr ErrorLocation kOpenSamePath{0x2200, 0x0036};
inline constexpr ErrorLocation kOpenUnknownDrive{0x2200, 0x0041};
inline constexpr ErrorLocation kOpenExisting{0x2200, 0x0058};
inline constexpr ErrorLocation kOpenCreate{0x2200, 0x0067};
inline constexpr ErrorLocation kOpenAgain{0x2200, 0x0073};
inline constexpr ErrorLocation kOpenAppendTail{0x2200, 0x008E};
inline constexpr ErrorLocation kCloseWrite{0x2200, 0x00A5};
inline constexpr ErrorLocation kEndOfFileBadNumber{0x2200, 0x00B9};
inline constexpr ErrorLocation kEndOfFileBadMode{0x2200, 0x00C4};
inline constexpr ErrorLocation kEndOfFileRead{0x2200, 0x00D0};
inline constexpr ErrorLocation kWriteBadNumber{0x2200, 0x00E7};
inline constexpr ErrorLocation kWriteBadMode{0x2200, 0x00F2};
inline constexpr ErrorLocation kWriteBlock{0x2200, 0x0109};
inline constexpr ErrorLocation kReadBadNumber{0x2200, 0x011D};
inline constexpr ErrorLocation kReadBadMode{0x2200, 0x0128};
inline constexpr ErrorLocation kReadPastEnd{0x2200, 0x0136};
inline constexpr ErrorLocation kReadBlock{0x2200, 0x0143};
inline constexpr ErrorLocation kReadOverflow{0x2200, 0x0157};
inline constexpr ErrorLocation kReadTypeMismatch{0x2200, 0x0162};
inline constexpr ErrorLocation kEndOfRunClose{0x2200, 0x0178};
inline constexpr ErrorLocation kOpenReplacement{0x2200, 0x0186};

// Memory ran out anywhere.
inline constexpr ErrorLocation kOutOfMemoryAnywhere{0x1000, 0x0007};

// Every location above, so that a test can check they differ.
inline constexpr std::array kAll{
    kSortCommand,     kCopyCommand,        kOpenIllegalNumber,  kOpenBadNumber,    kOpenNumberInUse,
    kOpenSamePath,    kOpenUnknownDrive,   kOpenExisting,       kOpenCreate,       kOpenAgain,
    kOpenAppendTail,  kCloseWrite,         kEndOfFileBadNumber, kEndOfFileBadMode, kEndOfFileRead,
    kWriteBadNumber,  kWriteBadMode,       kWriteBlock,         kReadBadNumber,    kReadBadMode,
    kReadPastEnd,     kReadBlock,          kReadOverflow,       kReadTypeMismatch, kEndOfRunClose,
    kOpenReplacement, kOutOfMemoryAnywhere};

}  // namespace vortim::location
