// What the tests of a whole machine share: a fixture that types the
// operator's answers, and a check of what the console shows, a run of rows
// at a time.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <source_location>
#include <string_view>

#include "console/console.h"
#include "fakes/fake_host.h"

namespace vortim {

// The menu's question, as the operator reads it before the "? ".
inline constexpr std::string_view kMenuPrompt =
    "Want to (c)reate or (e)dit (d)elete a record or (q)uit";

class MachineTest : public ::testing::Test {
 protected:
  FakeMachine machine;
  Console& console = machine.console;

  // Types `line` and Enter, for the next question.
  void answer(std::string_view line) { machine.terminal.typeLine(line); }
};

// The console's rows from `first` on read `rows`, in order.
inline void expectRows(const Console& console, int first,
                       std::initializer_list<std::string_view> rows,
                       std::source_location where = std::source_location::current()) {
  testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "rows");
  int r = first;
  for (std::string_view row : rows) {
    EXPECT_EQ(console.rowText(r), row) << "row " << r;
    ++r;
  }
}

}  // namespace vortim
