// What the console shows, checked a run of rows at a time.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <source_location>
#include <string_view>

#include "console/console.h"

namespace vortim {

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
