#pragma once
// What a table view tells and asks its delegate (held weakly).

#include <optional>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewDataSource.h"

namespace zuvo::platform::ui {

class TableView;

class TableViewDelegate {
public:
  virtual ~TableViewDelegate() = default;
  // A height for the row; nullopt uses the table's rowHeight.
  virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) { return std::nullopt; }
  // A cheap stand-in for the row's height until the row is first shown (or scrolled to): with one,
  // the table asks for the real height only of rows it shows, not of every row at each layout.
  virtual std::optional<double> tableViewEstimatedHeightForRowAtIndexPath(TableView&, const IndexPath&) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForHeaderInSection(TableView&, int) { return std::nullopt; }
  // May redirect or refuse (nullopt) a selection by the user.
  virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    return indexPath;
  }
  virtual void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath&) {}
  virtual CellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
    return CellEditingStyle::Delete;
  }
};

}  // namespace zuvo::platform::ui
