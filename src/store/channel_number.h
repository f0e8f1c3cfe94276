// Channel numbers typed by what their channel does.
#pragma once

namespace vortim {

// A channel number by what its channel does. A flow reads only through an
// InputChannel and writes only through an OutputChannel (Output or Append)
// or a ReplacementChannel, so a step in the wrong mode does not compile.
// The number itself is what the table of open channels goes by: a number
// in use is "File already open", one not open "Bad file name or number".
enum class ChannelUse { Input, Output, Replacement };
template <ChannelUse Use>
struct ChannelNumber {
  int number;
};
using InputChannel = ChannelNumber<ChannelUse::Input>;
using OutputChannel = ChannelNumber<ChannelUse::Output>;
using ReplacementChannel = ChannelNumber<ChannelUse::Replacement>;
template <ChannelUse Use>
concept WritingUse = Use != ChannelUse::Input;

// The highest channel number; numbers run from 1.
inline constexpr int kLastChannelNumber = 255;

}  // namespace vortim
