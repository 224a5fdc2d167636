/*
 * Lays the sections and rows of a data source out in one scrolling column and keeps cells just for
 * the rows in view. computeLayout takes counts and heights from the data source and delegate;
 * layoutVisibleCells turns them into cells and headers and puts cells that left the view into a
 * pool, from which the data source can take them again. Scrolling, reloads, row updates and edit
 * mode all end in layoutVisibleCells. Nothing is laid out before the first load, which comes from
 * a layout pass with a data source set, a reload or a row update.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <set>

#include "platform/ui/Animator.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgrammingError.h"
#include "platform/ui/TableViewCell.h"

namespace zuvo::platform::ui {
namespace {
constexpr std::size_t kMaxPoolPerIdentifier = 64;
constexpr double kIndexWidth = 20;
}  // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
  setBackgroundColor(style == TableViewStyle::Plain ? Color::whiteColor() : Color::rgb(0.77, 0.8, 0.83));
}

// The height of rows for which the delegate gives none. After the first load a change reloads the
// table, which also drops the selection.
void TableView::setRowHeight(double h) {
  rowHeight_ = std::max(0.0, h);
  if (loaded_) reloadData();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  if (headerView_) headerView_->removeFromSuperview();
  headerView_ = std::move(view);
  if (headerView_) addSubview(headerView_);
  if (loaded_) reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (footerView_) footerView_->removeFromSuperview();
  footerView_ = std::move(view);
  if (footerView_) addSubview(footerView_);
  if (loaded_) reloadData();
}

int TableView::numberOfRowsInSection(int section) const {
  return section >= 0 && section < numberOfSections() ? rowCounts_[static_cast<std::size_t>(section)] : 0;
}

bool TableView::validIndexPath(const IndexPath& ip) const {
  return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
         ip.row < numberOfRowsInSection(ip.section);
}

// Asks for all counts, titles and heights anew and stacks them in content coordinates. Example: a
// grouped table with a 50 point header view and one untitled section of two 44 point rows gets top
// 50, header height 10, row tops 60 and 104, bottom 148. Measured heights are forgotten, so
// estimated rows are measured again when they come into view.
void TableView::computeLayout() {
  auto ds = dataSource_.lock();
  auto dl = delegate_.lock();
  rowCounts_.clear();
  sections_.clear();
  indexTitles_.clear();
  double y = headerView_ ? headerView_->frame().height() : 0;
  if (ds) {
    int sections = std::max(0, ds->numberOfSectionsInTableView(*this));
    indexTitles_ = ds->sectionIndexTitlesForTableView(*this);
    for (int s = 0; s < sections; ++s) {
      SectionLayout L;
      L.top = y;
      int rows = std::max(0, ds->tableViewNumberOfRowsInSection(*this, s));
      rowCounts_.push_back(rows);
      L.headerTitle = ds->tableViewTitleForHeaderInSection(*this, s).value_or("");
      std::optional<double> hh = dl ? dl->tableViewHeightForHeaderInSection(*this, s) : std::nullopt;
      L.headerHeight = hh ? std::max(0.0, *hh) : (L.headerTitle.empty() ? 0 : kSectionHeaderHeight);
      // Grouped sections keep a gap of at least 10 points, even without a title or with a delegate
      // height of 0.
      if (style_ == TableViewStyle::Grouped) L.headerHeight = std::max(L.headerHeight, 10.0);
      y += L.headerHeight;
      L.rowTops.reserve(static_cast<std::size_t>(rows));
      L.rowHeights.reserve(static_cast<std::size_t>(rows));
      L.rowMeasured.reserve(static_cast<std::size_t>(rows));
      for (int r = 0; r < rows; ++r) {
        std::optional<double> h = dl ? dl->tableViewEstimatedHeightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
        // While the delegate gives an estimate it is not asked for the real height, so a long
        // table loads without measuring each row. Without an estimate the height taken now is
        // final.
        const bool measured = !h;
        if (measured) h = dl ? dl->tableViewHeightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
        L.rowTops.push_back(y);
        L.rowHeights.push_back(h ? std::max(0.0, *h) : rowHeight_);
        L.rowMeasured.push_back(measured);
        y += L.rowHeights.back();
      }
      L.bottom = y;
      sections_.push_back(std::move(L));
    }
  }
  if (footerView_) {
    Rect f = footerView_->frame();
    footerView_->setFrame({0, y, bounds().width(), f.height()});
    y += f.height();
  }
  if (headerView_) {
    Rect f = headerView_->frame();
    headerView_->setFrame({0, 0, bounds().width(), f.height()});
  }
  setContentSize({bounds().width(), y});
}

// Replaces an estimate with the real height, at most once per computeLayout. True means the height
// changed and the tops below it are stale until the caller runs layTops. The index path must be
// valid.
bool TableView::measureRow(const IndexPath& ip) {
  auto& L = sections_[static_cast<std::size_t>(ip.section)];
  const auto r = static_cast<std::size_t>(ip.row);
  if (L.rowMeasured[r]) return false;
  L.rowMeasured[r] = 1;
  auto dl = delegate_.lock();
  std::optional<double> h = dl ? dl->tableViewHeightForRowAtIndexPath(*this, ip) : std::nullopt;
  const double height = h ? std::max(0.0, *h) : rowHeight_;
  if (height == L.rowHeights[r]) return false;
  L.rowHeights[r] = height;
  return true;
}

bool TableView::measureRowsIn(const Rect& rect) {
  bool changed = false;
  // measureRow stands left of || so that it runs for each row; the other way round, the first
  // changed row would end the measuring of the rest.
  for (const auto& ip : rowsIn(rect)) changed = measureRow(ip) || changed;
  if (changed) layTops();
  return changed;
}

// Restacks from the stored heights without asking the data source or delegate, so measured heights
// survive, which computeLayout would discard. Example: with tops 0, 44 and 88, a first row
// measured at 60 instead of 44 moves the tops to 0, 60 and 104.
void TableView::layTops() {
  double y = headerView_ ? headerView_->frame().height() : 0;
  for (auto& L : sections_) {
    L.top = y;
    y += L.headerHeight;
    for (std::size_t r = 0; r < L.rowTops.size(); ++r) {
      L.rowTops[r] = y;
      y += L.rowHeights[r];
    }
    L.bottom = y;
  }
  if (footerView_) {
    Rect f = footerView_->frame();
    footerView_->setFrame({0, y, bounds().width(), f.height()});
    y += f.height();
  }
  setContentSize({bounds().width(), y});
}

// Rows that overlap the rectangle, in order. Rows that merely touch its edge are left out, and so
// are rows of height 0, which therefore get no cell.
std::vector<IndexPath> TableView::rowsIn(const Rect& rect) const {
  std::vector<IndexPath> out;
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const auto& L = sections_[s];
    if (L.bottom <= rect.minY() || L.top >= rect.maxY()) continue;
    // The first row that ends below the top of the rectangle, then on while rows start above its bottom.
    auto it = std::upper_bound(L.rowTops.begin(), L.rowTops.end(), rect.minY());
    // With tops 0, 44 and 88 and a rectangle from 50, upper_bound points at index 2, so the walk
    // starts at row 1, which covers 44 to 88. A rectangle that starts above the first row begins
    // with row 0.
    std::size_t r = it == L.rowTops.begin() ? 0 : static_cast<std::size_t>(it - L.rowTops.begin()) - 1;
    for (; r < L.rowTops.size() && L.rowTops[r] < rect.maxY(); ++r) {
      if (L.rowHeights[r] > 0 && L.rowTops[r] + L.rowHeights[r] > rect.minY()) {
        out.push_back({static_cast<int>(s), static_cast<int>(r)});
      }
    }
  }
  return out;
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
  if (!validIndexPath(ip)) return {};
  const auto& L = sections_[static_cast<std::size_t>(ip.section)];
  return {0, L.rowTops[static_cast<std::size_t>(ip.row)], bounds().width(),
          L.rowHeights[static_cast<std::size_t>(ip.row)]};
}

Rect TableView::rectForSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  const auto& L = sections_[static_cast<std::size_t>(section)];
  return {0, L.top, bounds().width(), L.bottom - L.top};
}

// Only y counts, and a point on a section header gives nullopt. A row owns its top edge but not
// its bottom: with 44 point rows at 0 and 44, y = 44 is row 1. When rows of height 0 share a top
// with the next row, the search lands on the last of them.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const auto& L = sections_[s];
    if (p.y < L.top || p.y >= L.bottom) continue;
    auto it = std::upper_bound(L.rowTops.begin(), L.rowTops.end(), p.y);
    if (it == L.rowTops.begin()) continue;
    const auto r = static_cast<std::size_t>(it - L.rowTops.begin()) - 1;
    if (p.y < L.rowTops[r] + L.rowHeights[r]) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
  }
  return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
  auto ds = dataSource_.lock();
  std::shared_ptr<TableViewCell> cell = ds ? ds->tableViewCellForRowAtIndexPath(*this, ip) : nullptr;
  if (!cell) {
    reportProgrammingError("table data source gave no cell for row " + std::to_string(ip.row) + " of section " +
                           std::to_string(ip.section));
    cell = std::make_shared<TableViewCell>();
  }
  return cell;
}

// Callers see to it that the cell leaves visible_; a cell in both places could be handed out for a
// second row. Without a reuse identifier nobody could ask for it again, so it is not pooled.
void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  cell->setHighlighted(false);
  const std::string& id = cell->reuseIdentifier();
  if (id.empty()) return;
  auto& list = pool_[id];
  if (list.size() < kMaxPoolPerIdentifier) list.push_back(cell);
}

// The cell recycled last comes back first, and prepareForReuse runs here, not at recycling. On
// null the caller has to make a new cell.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

std::size_t TableView::reusePoolSize(const std::string& identifier) const {
  auto it = pool_.find(identifier);
  return it == pool_.end() ? 0 : it->second.size();
}

void TableView::layoutVisibleCells() {
  // didScroll and layoutSubviews can come back here while the work below runs; a nested pass would
  // change visible_ under the loops, so it returns at once. reloadData checks the same flag.
  if (inLayout_) return;
  inLayout_ = true;
  // Rows coming into view get their real heights first. The first row shown keeps its place (only
  // rows at or below it change); when that lets the view run past the end, it is brought back.
  for (int pass = 0; pass < 32 && measureRowsIn(bounds()); ++pass) {
    Point o = clampOffset(contentOffset());
    if (!(o == contentOffset())) setBounds({o, bounds().size});
  }
  Rect visibleRect = bounds();
  const auto shown = rowsIn(visibleRect);
  std::set<IndexPath> wanted(shown.begin(), shown.end());
  // Rows that left the view are recycled before new cells are asked for, so a cell leaving at the
  // top can serve the row entering at the bottom in the same pass.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (!wanted.count(it->first)) {
      auto cell = it->second;
      it = visible_.erase(it);
      recycle(cell);
    } else {
      ++it;
    }
  }
  auto ds = dataSource_.lock();
  for (const auto& ip : wanted) {
    auto it = visible_.find(ip);
    std::shared_ptr<TableViewCell> cell;
    if (it == visible_.end()) {
      cell = makeCell(ip);
      cell->setNeedsLayout();  // its texts are new, also in a reused cell of the same size
      visible_[ip] = cell;
    } else {
      cell = it->second;
    }
    cell->setFrame(rectForRowAtIndexPath(ip));
    cell->setTrailingInset(showsSectionIndex() ? kIndexWidth : 0);
    bool editable = ds && ds->tableViewCanEditRowAtIndexPath(*this, ip);
    cell->setShowsDeleteControl(editing_ && editable);
    if (cell->isEditing() != editing_) cell->setEditing(editing_);
    cell->setSelected(selected_ && *selected_ == ip);
    if (cell->superview() != this) insertSubview(cell, 0);
  }
  // Section headers.
  std::set<int> shownHeaders;
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const auto& L = sections_[s];
    Rect hr(0, L.top, visibleRect.width(), L.headerHeight);
    if (L.headerTitle.empty() || hr.height() <= 0 || !hr.intersects(visibleRect)) continue;
    int si = static_cast<int>(s);
    shownHeaders.insert(si);
    // A header view is made when its section comes into view and dropped once it leaves. Its label
    // is the first subview, which the cast below relies on.
    auto& header = headerLabels_[si];
    if (!header) {
      header = View::make();
      header->setBackgroundColor(style_ == TableViewStyle::Plain ? Color::rgb(0.58, 0.64, 0.72) : Color::clear());
      auto label = Label::create();
      label->setFont(Font::boldSystem(16));
      label->setTextColor(style_ == TableViewStyle::Plain ? Color::whiteColor() : Color::rgb(0.3, 0.34, 0.42));
      label->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
      header->addSubview(label);
    }
    header->setFrame(hr);
    auto* label = static_cast<Label*>(header->subviews().front().get());
    label->setText(L.headerTitle);
    label->setFrame({12, 0, std::max(0.0, hr.width() - 12), hr.height()});
    if (header->superview() != this) addSubview(header);
  }
  for (auto it = headerLabels_.begin(); it != headerLabels_.end();) {
    if (!shownHeaders.count(it->first)) {
      it->second->removeFromSuperview();
      it = headerLabels_.erase(it);
    } else {
      ++it;
    }
  }
  inLayout_ = false;
}

// Recycles all cells, clears the selection and lays out from fresh counts. Called from a data
// source or delegate method that runs during layoutVisibleCells, it is reported and does nothing.
void TableView::reloadData() {
  if (inLayout_) {
    reportProgrammingError("table reloaded from inside its own layout");
    return;
  }
  auto old = std::move(visible_);
  visible_.clear();
  for (auto& [ip, cell] : old) recycle(cell);
  loaded_ = true;
  selected_.reset();
  computeLayout();
  // With less content the old offset can lie past the new end. It is clamped before the cells are
  // laid out, since it decides which rows are in view.
  Point o = clampOffset(contentOffset());
  if (!(o == contentOffset())) setBounds({o, bounds().size});
  layoutVisibleCells();
  markChanged();
}

// The first load happens here once a data source is set; until then the setters above just store
// their values.
void TableView::layoutSubviews() {
  if (!loaded_) {
    if (dataSource_.lock()) reloadData();
    return;
  }
  layoutVisibleCells();
}

void TableView::didScroll() {
  if (loaded_) layoutVisibleCells();
}

void TableView::frameSizeChanged(Size) {
  if (!loaded_) return;
  computeLayout();
  layoutVisibleCells();
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

std::vector<TableViewCell*> TableView::visibleCells() const {
  std::vector<TableViewCell*> out;
  for (auto& [ip, c] : visible_) out.push_back(c.get());
  return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  for (auto& [ip, c] : visible_) {
    if (c.get() == cell) return ip;
  }
  return std::nullopt;
}

// Compares the counts of the last layout with what the data source says now, so the data source
// must change before insertRows or deleteRows is called, and computeLayout may run only after this
// check. Example: 5 rows with 2 inserted and 1 deleted must leave 6. Deleted rows are checked
// against the old count, inserted ones against the new; a path listed twice counts once.
bool TableView::checkUpdate(const std::vector<IndexPath>& inserted, const std::vector<IndexPath>& deleted) {
  auto ds = dataSource_.lock();
  if (!ds) return false;
  int sections = std::max(0, ds->numberOfSectionsInTableView(*this));
  if (sections != numberOfSections()) {
    reportProgrammingError("invalid table update: " + std::to_string(sections) + " sections after, " +
                           std::to_string(numberOfSections()) + " before, and no sections were inserted or deleted");
    return false;
  }
  std::set<IndexPath> del(deleted.begin(), deleted.end()), ins(inserted.begin(), inserted.end());
  for (int s = 0; s < sections; ++s) {
    int before = numberOfRowsInSection(s);
    int plus = 0, minus = 0;
    for (auto& ip : ins) plus += ip.section == s;
    for (auto& ip : del) {
      if (ip.section == s) {
        ++minus;
        if (ip.row < 0 || ip.row >= before) {
          reportProgrammingError("invalid table update: deleting row " + std::to_string(ip.row) + " of section " +
                                 std::to_string(s) + ", which has " + std::to_string(before) + " rows");
          return false;
        }
      }
    }
    int after = std::max(0, ds->tableViewNumberOfRowsInSection(*this, s));
    if (after != before + plus - minus) {
      reportProgrammingError("invalid table update: section " + std::to_string(s) + " has " + std::to_string(after) +
                             " rows after the update, but " + std::to_string(before) + " before plus " +
                             std::to_string(plus) + " inserted minus " + std::to_string(minus) + " deleted");
      return false;
    }
    for (auto& ip : ins) {
      if (ip.section == s && (ip.row < 0 || ip.row >= after)) {
        reportProgrammingError("invalid table update: inserting row " + std::to_string(ip.row) + " beyond the " +
                               std::to_string(after) + " rows of section " + std::to_string(s));
        return false;
      }
    }
  }
  for (auto& ip : ins) {
    if (ip.section < 0 || ip.section >= sections) {
      reportProgrammingError("invalid table update: inserting into missing section " + std::to_string(ip.section));
      return false;
    }
  }
  return true;
}

// Cells of surviving rows are kept and moved to their new index paths, so the layout asks for
// cells only where a row in view has none. Before the first load, or when the check fails, a full
// reload takes over and the selection is lost.
void TableView::applyUpdate(const std::vector<IndexPath>& inserted, const std::vector<IndexPath>& deleted,
                            RowAnimation animation) {
  if (!loaded_) {
    reloadData();
    return;
  }
  if (!checkUpdate(inserted, deleted)) {
    reloadData();
    return;
  }
  std::set<IndexPath> del(deleted.begin(), deleted.end()), ins(inserted.begin(), inserted.end());
  // Where an old row lands after deleting (old indices) and inserting (new indices).
  auto map = [&](const IndexPath& ip) -> std::optional<IndexPath> {
    if (del.count(ip)) return std::nullopt;
    int r = ip.row;
    for (auto& d : del) r -= (d.section == ip.section && d.row < ip.row);
    // Deletions are taken off first: with old row 1 deleted and new row 0 inserted, old row 2 goes
    // to 1 and back to 2. The ascending order of the set matters: with rows 0 and 1 inserted, old
    // row 0 moves to 1 and then to 2.
    for (auto& i : ins) {
      if (i.section == ip.section && i.row <= r) ++r;
    }
    return IndexPath{ip.section, r};
  };
  std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
  for (auto& [ip, cell] : visible_) {
    if (auto to = map(ip)) {
      moved[*to] = cell;
    } else {
      recycle(cell);
    }
  }
  visible_ = std::move(moved);
  // The selection follows its row; when that row was deleted, nothing is selected.
  if (selected_) selected_ = map(*selected_);
  computeLayout();
  Point o = clampOffset(contentOffset());
  if (!(o == contentOffset())) setBounds({o, bounds().size});
  layoutVisibleCells();
  if (animation != RowAnimation::None) {
    Animator::start(AnimationRecord::Kind::View, inserted.empty() ? "deleteRows" : "insertRows", {}, 0.3, {});
  }
  markChanged();
}

void TableView::insertRows(const std::vector<IndexPath>& ips, RowAnimation animation) {
  applyUpdate(ips, {}, animation);
}
void TableView::deleteRows(const std::vector<IndexPath>& ips, RowAnimation animation) {
  applyUpdate({}, ips, animation);
}

// Rows out of view hold no cell and are skipped; they get one when they scroll in. Heights are
// asked for again for the whole table, as one new height moves the rows below it. The selection
// stays.
void TableView::reloadRows(const std::vector<IndexPath>& ips, RowAnimation) {
  for (auto& ip : ips) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) continue;
    auto old = it->second;
    visible_.erase(it);
    recycle(old);
  }
  computeLayout();
  layoutVisibleCells();
}

// Selects without telling the delegate, unlike userSelectRow.
void TableView::selectRow(const IndexPath& ip, bool, ScrollPosition position) {
  if (!validIndexPath(ip)) return;
  if (selected_) {
    if (auto* c = cellForRowAtIndexPath(*selected_)) c->setSelected(false);
  }
  selected_ = ip;
  if (position != ScrollPosition::None) scrollToRow(ip, position, false);
  if (auto* c = cellForRowAtIndexPath(ip)) c->setSelected(true);
}

void TableView::deselectRow(const IndexPath& ip, bool) {
  if (auto* c = cellForRowAtIndexPath(ip)) c->setSelected(false);
  if (selected_ && *selected_ == ip) selected_.reset();
}

void TableView::scrollToRow(const IndexPath& ip, ScrollPosition position, bool animated) {
  if (!validIndexPath(ip)) return;
  // The row and the rows that will be shown around it get their real heights before the offset is
  // taken; each measuring can move the row, so the offset is taken again until nothing moves.
  if (measureRow(ip)) layTops();
  double h = bounds().height();
  Point o = contentOffset();
  for (int pass = 0; pass < 32; ++pass) {
    Rect r = rectForRowAtIndexPath(ip);
    switch (position) {
      case ScrollPosition::Top: o.y = r.minY(); break;
      case ScrollPosition::Middle: o.y = r.midY() - h / 2; break;
      case ScrollPosition::Bottom: o.y = r.maxY() - h; break;
      case ScrollPosition::None: scrollRectToVisible(r, animated); return;
    }
    // Rows are measured at the clamped offset, because those are the ones that will be in view.
    // Once they are all measured nothing changes any more and the loop ends.
    if (!measureRowsIn(Rect(clampOffset(o), bounds().size))) break;
  }
  setContentOffset(o, animated);
}

void TableView::setEditing(bool editing, bool animated) {
  editing_ = editing;
  for (auto& [ip, c] : visible_) c->setEditing(editing, animated);
  if (loaded_) layoutVisibleCells();
  markChanged();
}

// The delegate can refuse the selection with nullopt or redirect it to another row. Selecting the
// row that is already selected still notifies the delegate.
bool TableView::userSelectRow(const IndexPath& ip) {
  if (!loaded_) layoutIfNeeded();
  if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_) || !validIndexPath(ip)) return false;
  // A delegate may release the table in its callback; this reference keeps it alive until the
  // method returns.
  auto keep = shared_from_this();
  IndexPath target = ip;
  if (auto d = delegate_.lock()) {
    auto redirected = d->tableViewWillSelectRowAtIndexPath(*this, ip);
    if (!redirected || !validIndexPath(*redirected)) return false;
    target = *redirected;
  }
  if (selected_ && *selected_ != target) {
    if (auto* c = cellForRowAtIndexPath(*selected_)) c->setSelected(false);
  }
  selected_ = target;
  if (auto* c = cellForRowAtIndexPath(target)) c->setSelected(true);
  // The delegate is fetched again, since the first callback may have replaced or released it.
  if (auto d = delegate_.lock()) d->tableViewDidSelectRowAtIndexPath(*this, target);
  return true;
}

// The table removes no row itself: the data source gets the request, changes its rows and then
// calls deleteRows or reloadData to show the result. False when the row is not editable or the
// delegate names a style other than Delete.
bool TableView::userCommitDelete(const IndexPath& ip) {
  if (!loaded_) layoutIfNeeded();
  auto ds = dataSource_.lock();
  if (!ds || !validIndexPath(ip) || !ds->tableViewCanEditRowAtIndexPath(*this, ip)) return false;
  auto d = delegate_.lock();
  if (d && d->tableViewEditingStyleForRowAtIndexPath(*this, ip) != CellEditingStyle::Delete) return false;
  auto keep = shared_from_this();
  ds->tableViewCommitEditingStyle(*this, CellEditingStyle::Delete, ip);
  return true;
}

// The position of a title is not taken as its section; the data source maps one to the other, as
// their numbers can differ. When a title occurs twice, the first one counts.
bool TableView::userTapIndexTitle(const std::string& title) {
  if (!loaded_) layoutIfNeeded();
  auto it = std::find(indexTitles_.begin(), indexTitles_.end(), title);
  auto ds = dataSource_.lock();
  if (it == indexTitles_.end() || !ds) return false;
  int index = static_cast<int>(it - indexTitles_.begin());
  int section = ds->tableViewSectionForSectionIndexTitle(*this, title, index);
  if (section < 0 || section >= numberOfSections()) return false;
  setContentOffset({contentOffset().x, sections_[static_cast<std::size_t>(section)].top});
  return true;
}

void TableView::touchesBegan(const Touch& t) {
  ScrollView::touchesBegan(t);
  touchedRow_ = indexPathForRowAtPoint(t.locationIn(*this));
  if (touchedRow_ && allowsSelection_ && (!editing_ || allowsSelectionDuringEditing_)) {
    if (auto* c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(true);
  }
}

void TableView::touchesMoved(const Touch& t) {
  ScrollView::touchesMoved(t);
  // Once the touch has become a drag its row is forgotten, so lifting the finger after a scroll
  // selects nothing.
  if (isDragging() && touchedRow_) {
    if (auto* c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(false);
    touchedRow_.reset();
  }
}

void TableView::touchesEnded(const Touch& t) {
  // Read before the base class handles the end of the touch, which may reset it.
  bool dragged = isDragging();
  ScrollView::touchesEnded(t);
  auto row = touchedRow_;
  touchedRow_.reset();
  if (row) {
    if (auto* c = cellForRowAtIndexPath(*row)) c->setHighlighted(false);
  }
  if (dragged) return;
  Point p = t.locationIn(*this);
  if (showsSectionIndex() && p.x >= bounds().maxX() - kIndexWidth) {
    // The point is in content coordinates, so the scroll offset, bounds().minY(), is taken off.
    // Example: 24 titles in 480 points get 20 each, and a touch 95 below the top gives 4.75, so
    // index 4. The clamp keeps a touch on the bottom edge at the last title.
    double h = bounds().height() / static_cast<double>(indexTitles_.size());
    auto i = static_cast<std::size_t>(std::clamp((p.y - bounds().minY()) / h, 0.0, indexTitles_.size() - 1.0));
    userTapIndexTitle(indexTitles_[i]);
    return;
  }
  // In editing, the delete control shows the row's Delete button, and only that button deletes; any
  // other touch puts a shown Delete button away.
  std::optional<IndexPath> confirming;
  for (auto& [ip, c] : visible_) {
    if (c->showsDeleteConfirmation()) confirming = ip;
  }
  if (confirming) {
    TableViewCell* c = cellForRowAtIndexPath(*confirming);
    c->setShowsDeleteConfirmation(false);
    if (c->deleteConfirmationRect().contains(c->convertPointFrom(p, this))) userCommitDelete(*confirming);
    return;
  }
  if (!row) return;
  auto* cell = cellForRowAtIndexPath(*row);
  // A touch in the left 32 points only brings up the Delete button; deleting takes a second touch.
  if (editing_ && cell && cell->showsDeleteControl() && p.x < 32) {
    cell->setShowsDeleteConfirmation(true);
    return;
  }
  userSelectRow(*row);
}

void TableView::touchesCancelled(const Touch& t) {
  ScrollView::touchesCancelled(t);
  if (touchedRow_) {
    if (auto* c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(false);
  }
  touchedRow_.reset();
}

void TableView::setSectionIndexHidden(bool hidden) {
  if (indexHidden_ == hidden) return;
  indexHidden_ = hidden;
  // The trailing inset of the cells depends on whether the index shows, so they are laid out
  // again.
  if (loaded_) layoutVisibleCells();
  markChanged();
}

// Nothing is drawn beneath the cells; row lines and index come in drawOverSubviews, where cells
// cannot cover them.
void TableView::draw(Canvas&, const Rect&) const {}

void TableView::drawOverSubviews(Canvas& canvas, const Rect& b) const {
  Color sep = Color::white(0.88);
  for (auto& [ip, cell] : visible_) {
    Rect f = cell->frame();
    // Half a point up from the edge keeps the 1 point line inside its row: a row from 44 to 88
    // gets it at 87.5, covering 87 to 88.
    canvas.drawLine({f.x(), f.maxY() - 0.5}, {f.maxX(), f.maxY() - 0.5}, 1, sep);
  }
  if (showsSectionIndex()) {
    double h = b.height() / static_cast<double>(indexTitles_.size());
    for (std::size_t i = 0; i < indexTitles_.size(); ++i) {
      canvas.drawText(indexTitles_[i], Rect(b.maxX() - kIndexWidth, b.y() + i * h + (h - 13) / 2, kIndexWidth, 14),
                      Font::boldSystem(11), Color::rgb(0.35, 0.4, 0.48), TextAlignment::Center, 1);
    }
  }
}

}  // namespace zuvo::platform::ui
