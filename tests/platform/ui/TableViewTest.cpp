// The reuse pool, cells only for visible rows, the consistency check of row updates, and the search
// display's own results table.

#include <gmock/gmock.h>

#include <set>

#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/ProgrammingError.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace zuvo::platform::ui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Counts how often the table hands out a used cell. The counter belongs to the caller and must
// outlive the cell.
class CountingCell : public TableViewCell {
public:
  explicit CountingCell(int* reuses) : TableViewCell(TableViewCellStyle::Default, "cell"), reuses_(reuses) {}
  void prepareForReuse() override {
    // The base class has to run as well: clearing the selection of a reused cell depends on it.
    TableViewCell::prepareForReuse();
    ++*reuses_;
  }

private:
  int* reuses_;
};

// Data source and delegate in one, logging how the table uses it. Tests change rows directly, and
// the table learns of it only when they call insertRows or deleteRows, so the two can be made to
// disagree on purpose.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
  std::vector<std::string> rows;
  // Cells built because the pool had none. Together with reuses it tells how each row got its
  // cell.
  int made = 0;
  int reuses = 0;
  std::vector<IndexPath> asked;
  std::vector<IndexPath> selected;

  int tableViewNumberOfRowsInSection(TableView&, int) override { return static_cast<int>(rows.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    asked.push_back(ip);
    // The identifier has to match the one CountingCell passes to its base, or the pool would never
    // have a cell to offer.
    auto cell = t.dequeueReusableCell("cell");
    if (!cell) {
      cell = std::make_shared<CountingCell>(&reuses);
      ++made;
    }
    // Set for new and used cells alike, since a used one still carries the text of its former row.
    cell->textLabel().setText(rows[static_cast<std::size_t>(ip.row)]);
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
};

// Drops the section, which is enough for tables with a single section and keeps the expected lists
// short.
std::vector<int> rowsOf(const std::vector<IndexPath>& ips) {
  std::vector<int> out;
  for (auto& ip : ips) out.push_back(ip.row);
  return out;
}

// Rows of a name with a tag on the right, under a side index, as a contacts list shows them.
class NamedRows : public TableViewDataSource {
public:
  std::vector<std::pair<std::string, std::string>> rows;
  int tableViewNumberOfRowsInSection(TableView&, int) override { return static_cast<int>(rows.size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCell("named");
    // Value1 is the style with a label on the right; the detail label is dereferenced below, so
    // the style must be one that has it.
    if (!cell) cell = TableViewCell::create(TableViewCellStyle::Value1, "named");
    cell->textLabel().setText(rows[static_cast<std::size_t>(ip.row)].first);
    cell->detailTextLabel()->setText(rows[static_cast<std::size_t>(ip.row)].second);
    return cell;
  }
  // Having any titles at all is what makes the table draw its index, which takes the right-hand 20
  // points of the rows.
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"A", "B", "C", "#"}; }
};

class TableViewTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    for (int i = 0; i < 100; ++i) source->rows.push_back("row " + std::to_string(i));
    table = TableView::create(Rect(0, 20, 320, 440));  // ten rows of 44 points
    table->setDataSource(source);
    table->setDelegate(source);
    window->addSubview(table);
  }
  std::shared_ptr<Rows> source = std::make_shared<Rows>();
  std::shared_ptr<TableView> table;
};

TEST_F(UiTest, ARowsNameTakesTheRowLessTheTagAndTheIndexAndTheTagStaysClearOfTheIndex) {
  auto named = std::make_shared<NamedRows>();
  // A name with a tag, a longer name with none, and a short name with a tag: the room the name
  // gets has to follow the tag of its own row.
  named->rows = {{"Cleo Nakamura", "ZuVO"}, {"Acme Plumbing Supplies", ""}, {"Ann Lee", "ZuVO"}};
  auto list = TableView::create(Rect(0, 0, 320, 200));
  list->setDataSource(named);
  window->addSubview(list);
  // Cells exist only after a layout, and cellForRowAtIndexPath gives null for a row without one.
  window->layoutIfNeeded();
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(named->rows[static_cast<std::size_t>(row)].first);
    TableViewCell* cell = list->cellForRowAtIndexPath({0, row});
    ASSERT_NE(cell, nullptr);
    // The list is not scrolled and is rendered by itself, so the cell's frame can be used directly
    // as pixel rows of the image.
    const Rect band = cell->frame();
    auto draw = [&] { return PngRenderer::render(*list); };
    const Image drawn = draw();
    // The name drawn whole: the same pixels as with all the room it could want.
    Label& name = cell->textLabel();
    const Rect kept = name.frame();
    // Only the width changes. A name that already fits draws the same pixels at 1000 points, while
    // a shortened one would show more text, and each differing pixel is counted.
    name.setFrame({kept.origin, {1000, kept.height()}});
    const Image roomy = draw();
    // Put back before the tag is checked, so that the untagged image differs from the first
    // drawing by the tag alone.
    name.setFrame(kept);
    int cut = 0;
    for (int y = static_cast<int>(band.y()); y < static_cast<int>(band.maxY()); ++y)
      for (int x = 0; x < 320; ++x)
        if (drawn.pixelAt(x, y) != roomy.pixelAt(x, y)) ++cut;
    EXPECT_EQ(cut, 0) << "the name is cut short";
    // The tag leaves the index's 20 points alone.
    cell->detailTextLabel()->setHidden(true);
    const Image untagged = draw();
    cell->detailTextLabel()->setHidden(false);
    int overIndex = 0;
    // The list is 320 wide and the index takes 20, so columns 300 to 319 are the index. A pixel
    // there that changes when the tag is hidden was drawn by the tag.
    for (int y = static_cast<int>(band.y()); y < static_cast<int>(band.maxY()); ++y)
      for (int x = 300; x < 320; ++x)
        if (drawn.pixelAt(x, y) != untagged.pixelAt(x, y)) ++overIndex;
    EXPECT_EQ(overIndex, 0) << "the tag is drawn under the index letters";
  }
}

TEST_F(TableViewTest, OnlyVisibleRowsHaveCellsAndScrolledOutCellsAreReused) {
  EXPECT_THAT(rowsOf(driver.visibleRows(*table)), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
  // 440 points of 44-point rows: ten cells for a hundred rows.
  EXPECT_EQ(source->made, 10);
  EXPECT_EQ(source->reuses, 0);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 10}), nullptr);

  // Points 22 to 462 show. Row 0 ends at 44 and row 10 starts at 440, so eleven rows are in view;
  // none has left, the pool is empty, and one more cell must be made.
  table->setContentOffset({0, 22});  // half of row 0 and half of row 10 show
  EXPECT_THAT(rowsOf(table->indexPathsForVisibleRows()), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_EQ(source->made, 11);

  table->setContentOffset({0, 44 * 20});
  EXPECT_THAT(rowsOf(table->indexPathsForVisibleRows()), ElementsAre(20, 21, 22, 23, 24, 25, 26, 27, 28, 29));
  // All eleven old cells leave the view and ten rows come in. No new cell is made, so the old ones
  // must reach the pool before the new rows are asked for.
  EXPECT_EQ(source->made, 11) << "every new row took a cell from the pool";
  // Eleven cells went into the pool but ten were counted, so prepareForReuse runs when a cell is
  // taken out, not when it goes in.
  EXPECT_EQ(source->reuses, 10);
  EXPECT_EQ(table->reusePoolSize("cell"), 1u);
  auto* cell = table->cellForRowAtIndexPath({0, 25});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->textLabel().text(), "row 25");
  // Frames are in content coordinates: row 25 is at 1100 whatever the scroll offset.
  EXPECT_EQ(cell->frame().y(), 44 * 25);

  // The offset stays within the content.
  table->setContentOffset({0, 1e6});
  // 4400 points of content less the 440 in view leaves 3960 as the largest offset, and row 90
  // starts exactly there.
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 44 * 100 - 440);
  EXPECT_THAT(rowsOf(table->indexPathsForVisibleRows()), ElementsAre(90, 91, 92, 93, 94, 95, 96, 97, 98, 99));
}

TEST_F(TableViewTest, ReuseClearsSelectionThroughPrepareForReuse) {
  driver.visibleRows(*table);
  // The driver selects as a user does, so the delegate hears of it, in contrast to selectRow
  // further down.
  ASSERT_TRUE(driver.selectRow(*table, {0, 2}));
  EXPECT_THAT(source->selected, ElementsAre(IndexPath{0, 2}));
  TableViewCell* selectedCell = table->cellForRowAtIndexPath({0, 2});
  ASSERT_TRUE(selectedCell->isSelected());
  // Rows 50 to 59 take over all ten cells, the selected one among them, so the mark would show up
  // on some unrelated row if it were not cleared.
  table->setContentOffset({0, 44 * 50});
  for (auto* c : table->visibleCells()) EXPECT_FALSE(c->isSelected()) << c->textLabel().text();
  // Selecting in code tells nobody.
  table->selectRow({0, 51}, false, ScrollPosition::None);
  EXPECT_EQ(source->selected.size(), 1u);
  // The new selection replaces row 2, although that row had long been scrolled out of view.
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 51}));
}

TEST_F(TableViewTest, InconsistentInsertIsCaughtAndTheTableStaysConsistent) {
  driver.visibleRows(*table);
  // Collects the reported errors so that the test can count and read them. The list is not
  // cleared, so the later check expects 2.
  ProgrammingErrorCapture errors;
  // 100 rows plus one announced should give 101, but the data source still answers 100.
  table->insertRows({{0, 0}}, RowAnimation::Fade);  // the data source did not grow
  ASSERT_EQ(errors.errors().size(), 1u);
  EXPECT_THAT(errors.errors()[0], ::testing::HasSubstr("100 rows after the update"));
  EXPECT_EQ(table->numberOfRowsInSection(0), 100);

  source->rows.insert(source->rows.begin(), {"new a", "new b"});
  // The data source now has 102 rows while 100 plus one announced gives 101. The table reports it
  // and takes the data source's count.
  table->insertRows({{0, 0}}, RowAnimation::Fade);  // two rows came, one was announced
  EXPECT_EQ(errors.errors().size(), 2u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 102) << "recovered by reloading";
}

TEST_F(TableViewTest, ConsistentUpdatesMoveExistingCellsAndAskOnlyForNewRows) {
  driver.visibleRows(*table);
  TableViewCell* firstCell = table->cellForRowAtIndexPath({0, 0});
  ProgrammingErrorCapture errors;
  // Forgets the ten requests of the first layout, so that what follows belongs to the update
  // alone.
  source->asked.clear();
  // The data changes first and the table is told afterwards, because the table checks the data
  // source's new count during the update.
  source->rows.insert(source->rows.begin(), "inserted");
  table->insertRows({{0, 0}}, RowAnimation::Fade);
  EXPECT_TRUE(errors.empty());
  EXPECT_THAT(source->asked, ElementsAre(IndexPath{0, 0}));
  // The same cell object, one row further down: a consistent insert moves cells and does not
  // rebuild them.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), firstCell);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel().text(), "inserted");

  source->asked.clear();
  // Index 1 is now the old "row 0", since "inserted" stands before it.
  source->rows.erase(source->rows.begin() + 1);
  table->deleteRows({{0, 1}}, RowAnimation::Fade);
  EXPECT_TRUE(errors.empty());
  // The rows below the deleted one move up with their cells, which leaves only the tenth place,
  // row 9, to be filled.
  EXPECT_THAT(source->asked, ElementsAre(IndexPath{0, 9})) << "only the row that scrolled into view";
  EXPECT_EQ(table->numberOfRowsInSection(0), 100);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel().text(), "row 1");
}

// A screen with a list and a search over it: the results table is told apart by identity.
class SearchScreen : public ViewController,
                     public TableViewDataSource,
                     public TableViewDelegate,
                     public SearchDisplayDelegate {
public:
  std::vector<std::string> all{"Ann", "Anna", "Bob", "Carl", "Dana"};
  std::vector<std::string> found;
  std::vector<std::string> searches;
  std::shared_ptr<TableView> list;
  std::shared_ptr<SearchDisplayController> search;

  void viewDidLoad() override {
    auto bar = SearchBar::create(Rect(0, 0, 320, 44));
    view().addSubview(bar);
    list = TableView::create(Rect(0, 44, 320, 372));
    // The screen owns the list and the search through shared pointers, so an owning reference from
    // them back to the screen would form a cycle that is never freed.
    list->setDataSource(weakAs<TableViewDataSource>());
    view().addSubview(list);
    search = SearchDisplayController::create(bar, *this);
    search->setDelegate(weakAs<SearchDisplayDelegate>());
    search->setSearchResultsDataSource(weakAs<TableViewDataSource>());
    search->setSearchResultsDelegate(weakAs<TableViewDelegate>());
  }
  bool searchDisplayControllerShouldReloadTableForSearchString(SearchDisplayController&,
                                                               const std::string& text) override {
    searches.push_back(text);
    // The matches are replaced before the method returns true, because the reload that follows
    // reads its row count and texts from them.
    found.clear();
    for (auto& n : all) {
      // A match at position 0 is a prefix match, and case counts: "An" finds Ann and Anna but not
      // Dana. An empty text matches every name.
      if (n.rfind(text, 0) == 0) found.push_back(n);
    }
    return true;
  }
  // While viewDidLoad is still running the list can exist without the search. The null test comes
  // first, so a table asking that early is treated as the list.
  bool isResults(TableView& t) const { return search && &t == &search->searchResultsTableView(); }
  int tableViewNumberOfRowsInSection(TableView& t, int) override {
    return static_cast<int>(isResults(t) ? found.size() : all.size());
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCell("name");
    if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, "name");
    // Has to choose the same source as the row count above: a row number valid for one list may
    // lie past the end of the other.
    cell->textLabel().setText((isResults(t) ? found : all)[static_cast<std::size_t>(ip.row)]);
    return cell;
  }
};

TEST_F(UiTest, SearchDisplayShowsItsOwnResultsTable) {
  auto screen = std::make_shared<SearchScreen>();
  window->setRootViewController(screen);
  auto& bar = screen->search->searchBar();
  ASSERT_TRUE(driver.type(bar.textField(), "An"));
  // Each character typed starts a search of its own, with the whole text so far.
  EXPECT_THAT(screen->searches, ElementsAre("A", "An"));
  EXPECT_TRUE(screen->search->isActive());
  ASSERT_TRUE(screen->search->isShowingResults());
  TableView& results = screen->search->searchResultsTableView();
  EXPECT_THAT(rowsOf(driver.visibleRows(results)), ElementsAre(0, 1));
  EXPECT_EQ(results.cellForRowAtIndexPath({0, 1})->textLabel().text(), "Anna");
  EXPECT_EQ(screen->list->numberOfRowsInSection(0), 5) << "the screen's own list keeps all rows";
  ASSERT_NE(results.superview(), nullptr);
  // The bar and the results table may have different superviews, so the bar's bounds are converted
  // into the results' superview before their edges are compared.
  EXPECT_EQ(results.frame().y(), bar.convertRectTo(bar.bounds(), results.superview()).maxY()) << "below the search bar";

  // Cancel has to undo everything the typing caused: the active state, the results, the text and
  // the keyboard.
  ASSERT_TRUE(driver.tap(bar.cancelButton())) << driver.lastRefusal();
  EXPECT_FALSE(screen->search->isActive());
  EXPECT_FALSE(screen->search->isShowingResults());
  EXPECT_EQ(bar.text(), "");
  EXPECT_FALSE(window->isKeyboardShown());
}

// A sectioned list whose cells come from an interface file with the data source as owner, found by tag.
class Sections : public ViewController, public TableViewDataSource {
public:
  std::shared_ptr<TableViewCell> cellOutlet;  // filled while the cell file loads
  int loads = 0;
  std::vector<IndexPath> deleted;

  int numberOfSectionsInTableView(TableView&) override { return 3; }
  int tableViewNumberOfRowsInSection(TableView&, int) override { return 10; }
  std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int s) override {
    return std::string(1, static_cast<char>('A' + s));
  }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"A", "B", "C"}; }
  // Sections 1 and 2 can be edited, section 0 cannot, which gives the test both answers.
  bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath& ip) override { return ip.section != 0; }
  void tableViewCommitEditingStyle(TableView&, CellEditingStyle style, const IndexPath& ip) override {
    // The row is only logged. The data source keeps ten rows per section and the table is not told
    // to remove any.
    if (style == CellEditingStyle::Delete) deleted.push_back(ip);
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCell("tag_cell");
    if (!cell) {
      ++loads;
      // Runs the builder registered under this name with the screen as owner. The builder answers
      // by filling cellOutlet, so the outlet can be read as soon as this returns.
      InterfaceRegistry::load("TagCell", *this);
      // Moving from a shared pointer leaves it null, so the screen does not keep the last loaded
      // cell alive and the next load starts from an empty outlet.
      cell = std::move(cellOutlet);  // read the outlet and clear it at once
    }
    // The cast is unchecked: tag 1001 must be on a Label, as the builder in the test makes it. Row
    // 3 of section 2 reads "C3".
    static_cast<Label*>(cell->viewWithTag(1001))
        ->setText(std::string(1, static_cast<char>('A' + ip.section)) + std::to_string(ip.row));
    return cell;
  }
};

TEST_F(UiTest, CellsFromInterfaceFilesSectionsIndexAndDeletion) {
  // The registration is process-wide and is taken back at the end of the test. The cell's
  // identifier in the builder must be the one the data source dequeues, or each row would load a
  // new cell.
  InterfaceRegistry::registerInterface("TagCell", [](InterfaceOwner& owner) {
    auto cell = TableViewCell::create(TableViewCellStyle::Default, "tag_cell");
    auto name = Label::create(Rect(10, 0, 200, 44));
    name->setTag(1001);
    cell->contentView().addSubview(name);
    // A cast to a reference throws if the owner is of another type, so a wrong owner cannot pass
    // unnoticed.
    dynamic_cast<Sections&>(owner).cellOutlet = cell;
    return std::vector<std::shared_ptr<View>>{cell};
  });
  auto screen = std::make_shared<Sections>();
  window->setRootViewController(screen);
  auto table = TableView::create(Rect(0, 0, 320, 460));
  table->setDataSource(screen->weakAs<TableViewDataSource>());
  screen->view().addSubview(table);
  EXPECT_EQ(driver.visibleRows(*table).front(), (IndexPath{0, 0}));
  // Empty again after a layout that loaded several cells.
  EXPECT_EQ(screen->cellOutlet, nullptr);
  auto* first = table->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(static_cast<Label*>(first->viewWithTag(1001))->text(), "A0");
  EXPECT_NE(driver.findTitle("A"), nullptr) << "section headers show their titles";

  ASSERT_TRUE(driver.tapIndexTitle(*table, "C"));
  // "C" is the third title and leads to the third section, whose top becomes the scroll offset.
  EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForSection(2).y());
  EXPECT_EQ(static_cast<Label*>(table->cellForRowAtIndexPath({2, 0})->viewWithTag(1001))->text(), "C0");
  EXPECT_FALSE(driver.tapIndexTitle(*table, "Z"));
  // The screenful before the jump and the one after it come to more than 12 rows, so a fresh load
  // for each row would break this limit.
  EXPECT_LE(screen->loads, 12) << "cells are reused across sections";

  EXPECT_FALSE(driver.commitDelete(*table, {0, 1})) << "the data source does not let that row be edited";
  // Section 2 allows editing, so the delete reaches the data source, exactly once.
  ASSERT_TRUE(driver.commitDelete(*table, {2, 3}));
  EXPECT_THAT(screen->deleted, ElementsAre(IndexPath{2, 3}));
  table->setEditing(true);
  // The control is expected on a row of section 2, which the data source lets be edited.
  EXPECT_TRUE(table->cellForRowAtIndexPath({2, 0})->showsDeleteControl());
  EXPECT_FALSE(driver.selectRow(*table, {2, 0})) << "no selection while editing";
  InterfaceRegistry::unregisterInterface("TagCell");
}

}  // namespace
}  // namespace zuvo::platform::ui::testing

namespace zuvo::platform::ui::testing {
namespace {

// Rows of two real heights behind one estimate; counts the rows whose real height was asked for.
class EstimatedRows : public Rows {
public:
  // A set, so a row asked for repeatedly counts once: the tests limit how many rows are measured,
  // not how often.
  std::set<int> measured;
  // Rows 0, 3, 6 and so on are 100 high, the others 30. Neither equals the estimate of 44, so a
  // row left at its estimate shows up. Whole numbers like these are exact in a double, which is
  // why the tests can compare with EXPECT_EQ.
  static double realHeight(int row) { return row % 3 == 0 ? 100 : 30; }
  std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
    measured.insert(ip.row);
    return realHeight(ip.row);
  }
  std::optional<double> tableViewEstimatedHeightForRowAtIndexPath(TableView&, const IndexPath&) override { return 44; }
};

class TableViewEstimateTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    // So many rows that measuring all of them would go far over every limit in the test below.
    for (int i = 0; i < 5000; ++i) source->rows.push_back("row " + std::to_string(i));
    table = TableView::create(Rect(0, 20, 320, 440));
    table->setDataSource(source);
    table->setDelegate(source);
    window->addSubview(table);
  }
  // Every shown cell has its row's real height and follows the one above it without a gap.
  void expectShownRowsLaidOutExactly() {
    const auto rows = table->indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
      const Rect f = table->cellForRowAtIndexPath(rows[i])->frame();
      EXPECT_EQ(f.height(), EstimatedRows::realHeight(rows[i].row)) << "row " << rows[i].row;
      if (i > 0) {
        EXPECT_EQ(rows[i].row, rows[i - 1].row + 1);
        // Checks for gaps and overlaps at once: a neighbour still placed by its estimate would be
        // off by 14 or 56 points.
        EXPECT_EQ(f.minY(), table->cellForRowAtIndexPath(rows[i - 1])->frame().maxY()) << "row " << rows[i].row;
      }
    }
    // With the next check this says that the shown rows cover the view from top to bottom, or to
    // the end of the content where that comes first.
    EXPECT_LE(table->cellForRowAtIndexPath(rows.front())->frame().minY(), table->contentOffset().y);
    EXPECT_GE(table->cellForRowAtIndexPath(rows.back())->frame().maxY(),
              std::min(table->contentOffset().y + 440, table->contentSize().height));
  }
  std::shared_ptr<EstimatedRows> source = std::make_shared<EstimatedRows>();
  std::shared_ptr<TableView> table;
};

TEST_F(TableViewEstimateTest, OnlyRowsShownOrScrolledToAreMeasured) {
  table->layoutIfNeeded();
  // The first eight rows are 450 points high together and already fill the 440 in view, so 30
  // leaves room for some rows beyond the edge but not for a pass over the whole table.
  EXPECT_LT(source->measured.size(), 30u) << "a layout measured rows it does not show";
  expectShownRowsLaidOutExactly();

  // Scrolled to the last row, it ends at the bottom of the view at its real height.
  table->scrollToRow({0, 4999}, ScrollPosition::Bottom, false);
  table->layoutIfNeeded();
  EXPECT_LT(source->measured.size(), 60u);
  const Rect last = table->rectForRowAtIndexPath({0, 4999});
  EXPECT_EQ(last.height(), EstimatedRows::realHeight(4999));
  EXPECT_EQ(last.maxY(), table->contentOffset().y + 440);
  // Nearly all rows above are still estimates, yet the content has to end exactly where the
  // measured last row does.
  EXPECT_EQ(last.maxY(), table->contentSize().height);
  ASSERT_FALSE(table->indexPathsForVisibleRows().empty());
  EXPECT_EQ(table->indexPathsForVisibleRows().back().row, 4999);
  expectShownRowsLaidOutExactly();

  // An off-screen row scrolled to the top lands there, measured, and the rows below it too.
  for (const auto& [row, position] : {std::pair{2500, ScrollPosition::Top}, std::pair{1200, ScrollPosition::Middle}}) {
    SCOPED_TRACE(row);
    table->scrollToRow({0, row}, position, false);
    table->layoutIfNeeded();
    const Rect r = table->rectForRowAtIndexPath({0, row});
    EXPECT_EQ(r.height(), EstimatedRows::realHeight(row));
    if (position == ScrollPosition::Top) {
      EXPECT_EQ(r.minY(), table->contentOffset().y);
    } else {
      // 220 is half the height of the view, so the middle of the row sits on the middle of the
      // view.
      EXPECT_EQ(r.midY(), table->contentOffset().y + 220);
    }
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, row}));
    expectShownRowsLaidOutExactly();
    // The way back from a point to a row has to agree with the layout, with measured and estimated
    // heights mixed above it.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, r.midY()}), (IndexPath{0, row}));
  }
  // The set is never cleared, so this limit covers the first layout and all three jumps together.
  EXPECT_LT(source->measured.size(), 120u);

  // Scrolling up into rows not yet measured keeps the first row shown where it was.
  const double offset = table->contentOffset().y;
  table->setContentOffset({0, offset - 300});
  // The first row and its top are noted before the layout and compared after it. If real heights
  // taking the place of estimates above moved this row, the list would jump while being scrolled.
  const auto first = table->indexPathsForVisibleRows().front();
  const double top = table->rectForRowAtIndexPath(first).minY();
  table->layoutIfNeeded();
  EXPECT_EQ(table->rectForRowAtIndexPath(first).minY(), top);
  expectShownRowsLaidOutExactly();
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
