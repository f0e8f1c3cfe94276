// The 25x80 text screen: what the program has drawn and where its cursor is.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vortim {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

// How the cursor mark is shown while a key is awaited.
enum class CursorMark { Hidden, Underline, Block };

// Cells hold code page 437 bytes; rows and columns count from 1.
struct Screen {
  std::array<std::array<std::uint8_t, kScreenColumns>, kScreenRows> cells;
  int markRow = 1;     // 1 to 25
  int markColumn = 1;  // 1 to 80
  CursorMark mark = CursorMark::Hidden;

  Screen() { clear(); }
  void clear() {
    for (auto& row : cells) row.fill(' ');
  }
  std::uint8_t& at(int row, int column) { return cells[index(row)][index(column)]; }
  std::uint8_t at(int row, int column) const { return cells[index(row)][index(column)]; }
  // The row's 80 bytes as a string, trailing blanks kept.
  std::string rowText(int row) const {
    const auto& r = cells[index(row)];
    return std::string(r.begin(), r.end());
  }
  bool operator==(const Screen&) const = default;

  // Rows and columns count from 1.
  static std::size_t index(int rowOrColumn) { return static_cast<std::size_t>(rowOrColumn - 1); }
};

}  // namespace vortim
