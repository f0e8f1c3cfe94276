/*
 * Checks the scan that ends a text at its first Ctrl-Z and reports what lies hidden behind it.
 * Blocks go through feed, whose results add up to the length of the data, and hidden is asked
 * after the last block; dataOf finds the same length in one call.
 */
#include "host/text/end_mark.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vortim {
namespace {

// The data ends at the first Ctrl-Z; what follows is hidden unless it is
// all Ctrl-Z. The same whichever way the bytes are cut into blocks.
TEST(EndMark, FindsTheMarkAndTheHiddenBytesAcrossBlocks) {
  struct Case {
    std::string bytes;
    std::size_t data;
    std::optional<HiddenBytes> hidden;
  };
  // In "ab", three marks, "yz", the first mark is at offset 2 and "y" at 5. Behind the first mark
  // are 4 bytes, the two further marks included.
  for (const Case& c : {
           Case{"", 0, std::nullopt},
           Case{"abc", 3, std::nullopt},
           Case{"abc\x1A", 3, std::nullopt},
           Case{"abc\x1A\x1A\x1A", 3, std::nullopt},
           Case{"ab\x1Ax", 2, HiddenBytes{2, 3, 1}},
           Case{"ab\x1A\x1A\x1Ayz", 2, HiddenBytes{2, 5, 4}},
           Case{"\x1A\x1A"
                "a\x1A"
                "b",
                0, HiddenBytes{0, 2, 4}},
       }) {
    // Cuts run from single bytes to the whole text at once. The empty text gets one round in which
    // feed is not called.
    for (std::size_t cut = 1; cut <= c.bytes.size() + 1; ++cut) {
      EndMarkScan scan;
      std::size_t data = 0;
      for (std::size_t at = 0; at < c.bytes.size(); at += cut) {
        data += scan.feed(std::string_view(c.bytes).substr(at, cut));
      }
      EXPECT_EQ(data, c.data) << c.bytes.size() << " cut " << cut;
      std::optional<HiddenBytes> hidden = scan.hidden();
      ASSERT_EQ(hidden.has_value(), c.hidden.has_value()) << cut;
      if (hidden) {
        EXPECT_EQ(hidden->markOffset, c.hidden->markOffset) << cut;
        EXPECT_EQ(hidden->firstHidden, c.hidden->firstHidden) << cut;
        EXPECT_EQ(hidden->behindMark, c.hidden->behindMark) << cut;
      }
    }
    EXPECT_EQ(dataOf(c.bytes).size(), c.data);
  }
}

}  // namespace
}  // namespace vortim
