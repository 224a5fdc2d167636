#pragma once
// A row of a table: section and row.

#include <compare>

namespace zuvo::platform::ui {

struct IndexPath {
  int section = 0;
  int row = 0;
  static IndexPath forRow(int row, int section = 0) { return {section, row}; }
  auto operator<=>(const IndexPath&) const = default;
};

}  // namespace zuvo::platform::ui
