#pragma once
// A scrolling list of rows in sections, filled by a data source and told about by a delegate (both
// held weakly). Only rows inside the visible rectangle have cells; cells scrolled out go to a reuse
// pool per identifier, from which dequeueReusableCell() takes them (calling prepareForReuse()).
//
// Heights: a delegate that gives estimated heights is asked for the real height of a row only when the
// row is about to be shown or scrolled to; until then the estimate stands in for it. Rows whose height
// changes on measuring move the rows below them, never the first row shown.
//
// Row changes: insertRows / deleteRows check that the data source's new row count equals the old one
// plus the inserted minus the deleted rows, per section; a mismatch is a programming error (reported,
// and the table reloads to stay consistent). Selecting a row by user input asks the delegate; doing it
// in code tells nobody.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

namespace zuvo::platform::ui {

class Label;
class TableViewCell;

enum class TableViewStyle { Plain, Grouped };
enum class RowAnimation { None, Fade, Right, Left, Top, Bottom, Middle };
enum class ScrollPosition { None, Top, Middle, Bottom };

class TableView : public ScrollView {
public:
  static constexpr double kDefaultRowHeight = 44;
  static constexpr double kSectionHeaderHeight = 22;

  explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
  static std::shared_ptr<TableView> create(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain) {
    return std::make_shared<TableView>(frame, style);
  }
  const char* className() const override { return "TableView"; }

  TableViewStyle style() const { return style_; }
  void setDataSource(std::weak_ptr<TableViewDataSource> source) { dataSource_ = std::move(source); }
  TableViewDataSource* dataSource() const { return dataSource_.lock().get(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }
  TableViewDelegate* delegate() const { return delegate_.lock().get(); }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool on) { allowsSelection_ = on; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool on) { allowsSelectionDuringEditing_ = on; }

  std::shared_ptr<View> tableHeaderView() const { return headerView_; }
  void setTableHeaderView(std::shared_ptr<View> view);
  std::shared_ptr<View> tableFooterView() const { return footerView_; }
  void setTableFooterView(std::shared_ptr<View> view);

  // Asks the data source again for everything; visible cells go to the reuse pool first.
  void reloadData();
  bool hasLoadedData() const { return loaded_; }
  // A cell from the reuse pool (after prepareForReuse()), or nullptr.
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
  std::size_t reusePoolSize(const std::string& identifier) const;

  int numberOfSections() const { return static_cast<int>(rowCounts_.size()); }
  int numberOfRowsInSection(int section) const;
  // The visible cell of the row, or nullptr.
  TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  std::vector<TableViewCell*> visibleCells() const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;  // content coordinates
  Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
  Rect rectForSection(int section) const;

  void insertRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
  void deleteRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);
  void reloadRows(const std::vector<IndexPath>& indexPaths, RowAnimation animation);

  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void selectRow(const IndexPath& indexPath, bool animated, ScrollPosition position);  // tells nobody
  void deselectRow(const IndexPath& indexPath, bool animated);
  void scrollToRow(const IndexPath& indexPath, ScrollPosition position, bool animated);

  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated = false);

  // User input (touches, the driver): select a row, commit a deletion, jump by the section index.
  bool userSelectRow(const IndexPath& indexPath);
  bool userCommitDelete(const IndexPath& indexPath);
  bool userTapIndexTitle(const std::string& title);
  std::vector<std::string> sectionIndexTitles() const { return indexTitles_; }
  // Hides the section index (drawn and touched) without forgetting its titles.
  bool isSectionIndexHidden() const { return indexHidden_; }
  void setSectionIndexHidden(bool hidden);
  // Whether the section index is on screen; rows then leave its width free at their right.
  bool showsSectionIndex() const { return !indexHidden_ && !indexTitles_.empty(); }

  void layoutSubviews() override;
  void touchesBegan(const Touch& touch) override;
  void touchesMoved(const Touch& touch) override;
  void touchesEnded(const Touch& touch) override;
  void touchesCancelled(const Touch& touch) override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

protected:
  void didScroll() override;
  void frameSizeChanged(Size oldSize) override;
  void drawOverSubviews(Canvas& canvas, const Rect& bounds) const override;

private:
  struct SectionLayout {
    double top = 0;
    double headerHeight = 0;
    std::string headerTitle;
    std::vector<double> rowTops;
    std::vector<double> rowHeights;
    std::vector<char> rowMeasured;  // 0 while rowHeights holds an estimate
    double bottom = 0;
  };
  void computeLayout();
  // Asks the delegate for the real height of a row shown by an estimate; true when it changed.
  bool measureRow(const IndexPath& ip);
  // Measures the rows inside `rect`; true when any height changed (the tops are then laid anew).
  bool measureRowsIn(const Rect& rect);
  // Lays the row tops, section bottoms, footer and content size anew from the heights.
  void layTops();
  // The rows whose rectangles meet `rect`, in order.
  std::vector<IndexPath> rowsIn(const Rect& rect) const;
  void layoutVisibleCells();
  void recycle(const std::shared_ptr<TableViewCell>& cell);
  bool validIndexPath(const IndexPath& ip) const;
  bool checkUpdate(const std::vector<IndexPath>& inserted, const std::vector<IndexPath>& deleted);
  void applyUpdate(const std::vector<IndexPath>& inserted, const std::vector<IndexPath>& deleted,
                   RowAnimation animation);
  std::shared_ptr<TableViewCell> makeCell(const IndexPath& ip);

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = kDefaultRowHeight;
  bool allowsSelection_ = true;
  bool allowsSelectionDuringEditing_ = false;
  bool loaded_ = false;
  bool inLayout_ = false;
  std::vector<int> rowCounts_;
  std::vector<SectionLayout> sections_;
  std::vector<std::string> indexTitles_;
  bool indexHidden_ = false;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::map<int, std::shared_ptr<View>> headerLabels_;
  std::shared_ptr<View> headerView_, footerView_;
  std::optional<IndexPath> selected_;
  bool editing_ = false;
  std::optional<IndexPath> touchedRow_;
};

}  // namespace zuvo::platform::ui
