#pragma once
// What a table view asks of its data source (held weakly). Only the row count and the cell are
// required.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace zuvo::platform::ui {

class TableView;
class TableViewCell;

enum class CellEditingStyle { None, Delete, Insert };

class TableViewDataSource {
public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView&) { return 1; }
  virtual int tableViewNumberOfRowsInSection(TableView&, int section) = 0;
  virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int) { return std::nullopt; }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int) { return std::nullopt; }
  // The section index along the right edge (empty: none).
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
  virtual int tableViewSectionForSectionIndexTitle(TableView&, const std::string& /*title*/, int index) {
    return index;
  }
  virtual bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
  virtual void tableViewCommitEditingStyle(TableView&, CellEditingStyle, const IndexPath&) {}
};

}  // namespace zuvo::platform::ui
