// Where in the program a step failed, as the fatal report shows it. Every
// call that can stop the run is a place of its own without a hand-kept
// number: the call's source file and line, within the flow (start-up, a
// dialogue, the quit path) that runs it. The report shows flow and file as
// the segment (two hex digits each) and the line as the offset.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vortim {

// The place of a call in the sources. As a defaulted parameter
// (`Site site = Site::current()`) it is the caller's file and line: default
// arguments are worked out where the call is.
struct Site {
  const char* file;
  unsigned line;
  static constexpr Site current(const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

// The flows of the run; a shared step (emptying the scratch file, say) has
// a different place in each flow that runs it.
namespace flow {
inline constexpr std::uint8_t kOutside = 0x10;  // before start-up, or in main
inline constexpr std::uint8_t kStartUp = 0x11;
inline constexpr std::uint8_t kQuit = 0x1A;
inline constexpr std::uint8_t kCreate = 0x31;
inline constexpr std::uint8_t kEdit = 0x32;
inline constexpr std::uint8_t kDelete = 0x33;
}  // namespace flow

// The source files that hold calls which can stop the run, by their path
// under src/; a file's number is its place in this list plus one.
std::span<const std::string_view> placeFiles();

// The number of the file at `path` (as __FILE__ or Site gives it, any folders above src/ included)
// in placeFiles(); 0xFF for a file not listed, which the places test refuses.
std::uint8_t placeFileNumber(std::string_view path);

}  // namespace vortim
