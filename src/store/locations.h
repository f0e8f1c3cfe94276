// The places of the file channels' steps that can stop the run, shown in
// the fatal report as segment:offset. Segment 2200 is the channels'; each
// failing step has an offset of its own.
#pragma once

#include <array>

#include "runtime/stops.h"

namespace vortim::location {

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

// Every place above, so that a test can check that no two are the same.
inline constexpr std::array kStoreAll{
    kOpenIllegalNumber,  kOpenBadNumber,    kOpenNumberInUse, kOpenSamePath,   kOpenUnknownDrive,
    kOpenExisting,       kOpenCreate,       kOpenAgain,       kOpenAppendTail, kCloseWrite,
    kEndOfFileBadNumber, kEndOfFileBadMode, kEndOfFileRead,   kWriteBadNumber, kWriteBadMode,
    kWriteBlock,         kReadBadNumber,    kReadBadMode,     kReadPastEnd,    kReadBlock,
    kReadOverflow,       kReadTypeMismatch, kEndOfRunClose,   kOpenReplacement};

}  // namespace vortim::location
