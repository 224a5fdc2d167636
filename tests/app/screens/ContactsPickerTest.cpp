// The contacts picker over a real contacts store: its two lists with sections, index and footer,
// the first segment, search (case- and diacritic-insensitive), the choice of a number, store saves
// (also after a memory warning), and the refresh.

#include <gmock/gmock.h>

#include "app/screens/ContactsTableViewController.h"
#include "app/screens/ContactsViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "tests/app/screens/ScreenTestSupport.h"
#include "tests/contacts/ContactsTestSupport.h"

namespace zuvo::testing {
namespace {

using namespace platform::ui;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Two run loops of work meet here: settle() of the base waits for the contacts store, ui->settle()
// for the screens. A test that changes the store and then looks at a list needs the first.
class ContactsPickerTest : public ContactsFixture {
protected:
  void SetUp() override {
    ContactsFixture::SetUp();
    // The six people cover the cases of a choice: one number, two numbers, none at all, and one
    // that is not a phone number.
    givenBook({
        abPerson(1, "José", "Álvarez", {"555-100-1001"}),
        abPerson(2, "Ann", "Lee", {"555-100-1002", "555-100-1012"}),
        abPerson(3, "Bob", "Brown", {"555-100-1003", "555-100-1013"}),
        abPerson(4, "Cy", "Nonum", {}),
        abPerson(5, "Dee", "Bad", {"abc"}),
        abPerson(6, "Zoe", "Lane", {"555-100-1006"}),
    });
    // The book must be given before the import, which reads it; the tests start with all six
    // people in the store.
    makeManager();
    importNow(1);
  }
  void TearDown() override {
    // The screens go first, because an open picker works on the manager that the base fixture
    // owns.
    ui.reset();
    ContactsFixture::TearDown();
  }

  // Marks the phone with that number as the service's.
  void markServiceNumber(const std::string& fullNumber) {
    // The manager wants the globalized form, while tests know the number as written in the book,
    // so the stored phones are searched for it. A number that is not stored marks nothing.
    for (const auto& p : stored())
      for (const auto& ph : p.phones)
        if (ph.fullNumber == fullNumber) manager->markNumberAsZuvo(ph.globalized);
    settle();
  }

  std::shared_ptr<ContactsViewController> open(PickerDelegate delegate = {}) {
    // An empty delegate counts as expired, so a call without one reports to the harness's opener,
    // which also presents the picker.
    if (delegate.expired()) delegate = ui->opener;
    auto picker = ContactsViewController::initWithDelegate(delegate, manager);
    ui->opener->presentModalViewController(NavigationController::create(picker), true);
    ui->settle();
    return picker;
  }
  ContactsTableViewController& list(ContactsViewController& picker, bool service) {
    return service ? *picker.zuvoViewController : *picker.allViewController;
  }
  std::string footer(ContactsTableViewController& l) {
    // The cast gives null for a missing footer or one that is not a label, and the result is then
    // an empty string.
    auto* label = dynamic_cast<Label*>(l.tableView().tableFooterView().get());
    return label ? label->text() : std::string();
  }
  std::vector<std::string> headers(ContactsTableViewController& l) {
    std::vector<std::string> out;
    // Sections without a title are left out, so the result names the filled sections alone.
    for (int s = 0; s < l.numberOfSectionsInTableView(l.tableView()); ++s)
      if (auto t = l.tableViewTitleForHeaderInSection(l.tableView(), s)) out.push_back(*t);
    return out;
  }
  // The rows are asked of the list itself, not of the visible cells, so rows off the screen are
  // included. The table argument chooses between the full list and the search results, which the
  // same object serves.
  std::vector<std::string> rowTitles(ContactsTableViewController& l, TableView& table) {
    std::vector<std::string> out;
    for (int s = 0; s < l.numberOfSectionsInTableView(table); ++s)
      for (int r = 0; r < l.tableViewNumberOfRowsInSection(table, s); ++r)
        out.push_back(l.tableViewCellForRowAtIndexPath(table, {s, r})->textLabel().text());
    return out;
  }
  // Types into the list's search bar as a user does.
  TableView& search(ContactsTableViewController& l, const std::string& text) {
    // The old text goes key by key, as a user would remove it, so a second search in one test
    // starts from an empty field.
    auto& field = l.searchDisplayController()->searchBar().textField();
    while (!field.text().empty()) EXPECT_TRUE(ui->driver.deleteBackward(field));
    EXPECT_TRUE(ui->driver.type(field, text)) << ui->driver.lastRefusal();
    return l.searchDisplayController()->searchResultsTableView();
  }
  // Opens the picker, finds the person by search and picks the first result.
  void pickBySearch(const std::string& text) {
    auto picker = open();
    // The search runs in whichever list is in front. Tests that mark a service number and want the
    // full list must store the preference as false before this.
    auto& l = *picker->visibleList();
    auto& results = search(l, text);
    ASSERT_TRUE(ui->driver.returnKey(l.searchDisplayController()->searchBar().textField()));  // the keyboard goes
    // A failure here leaves just this helper; the caller goes on and sees it as a missing pick.
    ASSERT_TRUE(ui->driver.selectRow(results, {0, 0})) << ui->driver.lastRefusal();
    ui->settle();
  }

  // Held in an optional so that TearDown can destroy the screens before the store.
  std::optional<ScreenHarness> ui{std::in_place};
};

TEST_F(ContactsPickerTest, ListsHaveSectionsSideIndexAndFooterCount) {
  markServiceNumber("555-100-1012");
  auto picker = open();
  auto& all = list(*picker, false);
  auto& zuvo = list(*picker, true);
  EXPECT_EQ(picker->viewControllers().size(), 2u);
  EXPECT_FALSE(all.isZuvoView);
  EXPECT_TRUE(zuvo.isZuvoView);

  // Every collation section is a table section; only filled ones have a header.
  EXPECT_EQ(all.numberOfSectionsInTableView(all.tableView()), static_cast<int>(all.sectionTitles().size()));
  EXPECT_THAT(headers(all), ElementsAre("A", "B", "L", "N"));
  EXPECT_THAT(rowTitles(all, all.tableView()),
              ElementsAre("José Álvarez", "Dee Bad", "Bob Brown", "Zoe Lane", "Ann Lee", "Cy Nonum"));
  EXPECT_EQ(footer(all), "6 Contacts");
  EXPECT_THAT(headers(zuvo), ElementsAre("L"));
  EXPECT_THAT(rowTitles(zuvo, zuvo.tableView()), ElementsAre("Ann Lee"));
  EXPECT_EQ(footer(zuvo), "1 Contacts");
  auto cell = zuvo.tableViewCellForRowAtIndexPath(
      zuvo.tableView(), {static_cast<int>(std::find(zuvo.sectionTitles().begin(), zuvo.sectionTitles().end(), "L") -
                                          zuvo.sectionTitles().begin()),
                         0});
  EXPECT_EQ(cell->detailTextLabel()->text(), "ZuVO");
  EXPECT_EQ(cell->reuseIdentifier(), "Cell");

  // The side index: the search symbol first, "#" last.
  auto index = all.sectionIndexTitlesForTableView(all.tableView());
  ASSERT_GE(index.size(), 3u);
  EXPECT_EQ(index.front(), kTableViewIndexSearch);
  EXPECT_EQ(index.back(), "#");
  const int last = static_cast<int>(all.sectionTitles().size()) - 1;
  all.tableView().setContentOffset({0, 200});
  EXPECT_EQ(all.tableViewSectionForSectionIndexTitle(all.tableView(), index.front(), 0), -1);
  EXPECT_EQ(all.tableView().contentOffset().y, 0) << "the search bar is shown";
  EXPECT_EQ(all.tableViewSectionForSectionIndexTitle(all.tableView(), "#", static_cast<int>(index.size()) - 1), last);
  EXPECT_EQ(all.tableViewSectionForSectionIndexTitle(all.tableView(), "L", 12),
            std::find(all.sectionTitles().begin(), all.sectionTitles().end(), "L") - all.sectionTitles().begin());
  ASSERT_TRUE(ui->driver.selectSegment(*picker->viewModeSegmentedControl, 0));
  EXPECT_TRUE(ui->driver.tapIndexTitle(all.tableView(), "#")) << ui->driver.lastRefusal();
}

TEST_F(ContactsPickerTest, FirstSegmentFollowsTheStoredPreferenceOrTheCountOfServiceUsers) {
  struct Case {
    std::optional<bool> stored;
    bool serviceUsers;
    int shown;
    bool storedAfter;
  };
  const auto key = AddressBookManager::kHasZuvoContactKey;
  // Marks are not taken back between rows, so the rows without service users must come first. A
  // stored value wins over the count; with none stored, the count decides and the result is
  // stored.
  for (const Case& c : std::vector<Case>{{std::nullopt, false, 0, false},
                                         {true, false, 1, true},
                                         {false, false, 0, false},
                                         {std::nullopt, true, 1, true},
                                         {false, true, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << "stored " << (c.stored ? int(*c.stored) : -1) << " users " << c.serviceUsers);
    if (c.serviceUsers) markServiceNumber("555-100-1012");
    if (c.stored) {
      // Opening the picker writes the preference, so each row sets or removes it again before it
      // opens.
      platform::Preferences::standard().setBool(key, *c.stored);
    } else {
      platform::Preferences::standard().remove(key);
    }
    auto picker = open();
    EXPECT_EQ(picker->initialViewIndex(), c.shown);
    EXPECT_EQ(picker->viewModeSegmentedControl->selectedSegmentIndex(), c.shown);
    EXPECT_EQ(picker->visibleList(), picker->viewControllers()[static_cast<std::size_t>(c.shown)].get());
    // A missing value would not equal either bool, so this also proves that something was stored.
    EXPECT_EQ(platform::Preferences::standard().boolForKey(key), c.storedAfter);
    // The list in front takes the touches; the segment switches it.
    EXPECT_TRUE(ui->driver.selectSegment(*picker->viewModeSegmentedControl, 1 - c.shown));
    EXPECT_EQ(picker->visibleList(), picker->viewControllers()[static_cast<std::size_t>(1 - c.shown)].get());
    ASSERT_TRUE(ui->driver.tapBarItem(Driver::BarItem::Right));  // Cancel
    ui->settle();
    EXPECT_EQ(ui->driver.presentedModal(), nullptr);
  }
  // Five openings were all cancelled, and none of them may have reported a person.
  EXPECT_TRUE(ui->opener->picked.empty());
}

TEST_F(ContactsPickerTest, SearchIgnoresCaseAndDiacriticsAndStaysInsideTheServiceList) {
  markServiceNumber("555-100-1012");
  // With a service number marked, the stored false is what keeps the full list in front.
  platform::Preferences::standard().setBool(AddressBookManager::kHasZuvoContactKey, false);
  auto picker = open();
  auto& all = list(*picker, false);
  auto& results = search(all, "JOSE alv");
  // Results come as one section, with no side index and no header.
  EXPECT_EQ(all.numberOfSectionsInTableView(results), 1);
  EXPECT_THAT(rowTitles(all, results), ElementsAre("José Álvarez"));
  EXPECT_TRUE(all.sectionIndexTitlesForTableView(results).empty());
  EXPECT_FALSE(all.tableViewTitleForHeaderInSection(results, 0).has_value());
  search(all, "l");
  // "l" is found inside a word as well as at its start: it is the second letter of Álvarez and the
  // first of Lane and Lee. The other three names have none.
  EXPECT_THAT(rowTitles(all, results), ElementsAre("José Álvarez", "Zoe Lane", "Ann Lee"));
  EXPECT_EQ(footer(all), "6 Contacts") << "the footer counts the list without search";
  // Text that must never reach SQL as text.
  search(all, "' OR 1=1 --");
  EXPECT_TRUE(rowTitles(all, results).empty());

  ASSERT_TRUE(ui->driver.selectSegment(*picker->viewModeSegmentedControl, 1));
  EXPECT_FALSE(all.searchDisplayController()->isActive()) << "the other list's search ends";
  auto& zuvo = list(*picker, true);
  auto& zuvoResults = search(zuvo, "l");
  // Zoe Lane and José Álvarez match the letter too, but have no service number.
  EXPECT_THAT(rowTitles(zuvo, zuvoResults), ElementsAre("Ann Lee"));
}

// Pixels of `area` (window points) that differ between two pictures of the window.
int differingPixels(const Image& a, const Image& b, const Rect& area) {
  int n = 0;
  for (int y = static_cast<int>(area.y()); y < static_cast<int>(area.maxY()); ++y)
    for (int x = static_cast<int>(area.x()); x < static_cast<int>(area.maxX()); ++x)
      if (a.pixelAt(x, y) != b.pixelAt(x, y)) ++n;
  return n;
}

TEST_F(ContactsPickerTest, SearchResultsCoverTheListAndTheIndexLeavesTheBarFree) {
  auto picker = open();
  auto& all = list(*picker, false);
  TableView& table = all.tableView();
  search(all, "l");
  ui->window->layoutIfNeeded();
  auto& bar = all.searchDisplayController()->searchBar();
  const Rect barArea = bar.convertRectTo(bar.bounds(), nullptr);
  const Rect listArea = table.convertRectTo(table.bounds(), nullptr);
  const Rect below(listArea.x(), barArea.maxY(), listArea.width(), listArea.maxY() - barArea.maxY());
  const Image searching = PngRenderer::render(*ui->window);

  // The bar drawn alone: nothing of the list (its side index) lies over it.
  const Image barAlone = PngRenderer::render(bar);
  int overBar = 0;
  for (int y = 0; y < barAlone.height(); ++y)
    for (int x = 0; x < barAlone.width(); ++x)
      if (barAlone.pixelAt(x, y) !=
          searching.pixelAt(static_cast<int>(barArea.x()) + x, static_cast<int>(barArea.y()) + y))
        ++overBar;
  EXPECT_EQ(overBar, 0) << "the side index is drawn over the search bar";

  // Below the bar only the results are seen: the same picture with the list not drawn at all.
  table.setAlpha(0);  // not hidden: that would take the keyboard away
  const Image withoutRows = PngRenderer::render(*ui->window);
  table.setAlpha(1);
  EXPECT_EQ(differingPixels(searching, withoutRows, below), 0) << "the list shows through or beside the results";
}

TEST_F(ContactsPickerTest, PickingChoosesOneNumberOrRefusesWithAnAlert) {
  markServiceNumber("555-100-1012");
  platform::Preferences::standard().setBool(AddressBookManager::kHasZuvoContactKey, false);
  struct Case {
    std::string search;
    std::vector<std::string> picked;  // empty: refused
    std::string alert;
  };
  for (const Case& c : std::vector<Case>{
           {"ann", {"Ann", "Lee", "555-100-1012"}, ""},    // the service number beats the one before it
           {"bob", {"Bob", "Brown", "555-100-1003"}, ""},  // several usable: the first stored
           {"josé", {"José", "Álvarez", "555-100-1001"}, ""},
           {"cy", {}, ContactsTableViewController::kNoPhoneMessage},
           {"dee", {}, ContactsTableViewController::kNoValidPhoneMessage},
       }) {
    SCOPED_TRACE(c.search);
    ui->opener->picked.clear();
    pickBySearch(c.search);
    if (c.picked.empty()) {
      EXPECT_EQ(ui->alertMessage(), c.alert);
      EXPECT_TRUE(ui->opener->picked.empty());
      EXPECT_NE(ui->driver.presentedModal(), nullptr) << "the picker stays";
      ASSERT_TRUE(ui->driver.answerAlert("OK"));
      ASSERT_TRUE(ui->driver.tapBarItem(Driver::BarItem::Right));
      ui->settle();
    } else {
      EXPECT_EQ(ui->driver.frontAlert(), nullptr);
      EXPECT_EQ(ui->driver.presentedModal(), nullptr) << "the picker closed before telling";
      ASSERT_EQ(ui->opener->picked.size(), 1u);
      EXPECT_THAT(ui->opener->picked[0], ElementsAreArray(c.picked));
    }
  }
}

TEST_F(ContactsPickerTest, TheChoiceAmongSeveralNumbersIsTheSameOnEveryRun) {
  // Many usable numbers and none of the service: the first in address-book order, on every open and
  // after the store was read again by a fresh manager.
  std::vector<std::string> numbers;
  // The endings run 2000, 2919, 2838 and so on. All twelve differ, because 7919 and 1000 have no
  // common factor.
  for (int i = 0; i < 12; ++i) numbers.push_back("555-200-" + std::to_string(2000 + (i * 7919) % 1000));
  changeBook({abPerson(7, "Many", "Numbers", numbers)});
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    // The last run uses a new manager, so the order must come from what is stored and not from
    // what the old manager kept in memory.
    if (run == 2) makeManager();
    ui->opener->picked.clear();
    pickBySearch("many");
    ASSERT_EQ(ui->opener->picked.size(), 1u);
    EXPECT_EQ(ui->opener->picked[0][2], numbers.front());
  }
}

TEST_F(ContactsPickerTest, StoreSavesRebuildTheListAlsoAfterAMemoryWarning) {
  auto picker = open();
  auto& all = list(*picker, false);
  EXPECT_EQ(footer(all), "6 Contacts");
  changeBook({abPerson(1, "José", "Álvarez", {"555-100-1001"}), abPerson(8, "Eve", "Adams", {"555-100-1008"})});
  EXPECT_EQ(footer(all), "2 Contacts");
  EXPECT_THAT(rowTitles(all, all.tableView()), ElementsAre("Eve Adams", "José Álvarez"));

  // A memory warning drops the result sets and keeps the search; the list keeps following saves.
  search(all, "eve");
  ui->app.simulateMemoryWarning();
  EXPECT_TRUE(all.searchWasActive());
  EXPECT_EQ(all.savedSearchTerm(), "eve");
  EXPECT_TRUE(all.isObservingSaves());
  all.searchDisplayController()->setActive(false);
  changeBook({abPerson(8, "Eve", "Adams", {"555-100-1008"})});
  EXPECT_EQ(footer(all), "1 Contacts");
  EXPECT_THAT(rowTitles(all, all.tableView()), ElementsAre("Eve Adams"));
  EXPECT_EQ(all.tableView().numberOfRowsInSection(static_cast<int>(
                std::find(all.sectionTitles().begin(), all.sectionTitles().end(), "A") - all.sectionTitles().begin())),
            1)
      << "the table itself reloaded";
}

TEST_F(ContactsPickerTest, RefreshClosesThePickerTellsTheOpenerAndPostsTheNoticeTwoSecondsLater) {
  platform::NotificationRecorder notices{{std::string(kDidFinishContactUpdateNotification)}};
  // The pointer returned by open is gone at the end of this statement, so the test itself does not
  // keep the picker alive and the later check of its lifetime means something.
  std::weak_ptr<ContactsViewController> weak = open();
  ASSERT_TRUE(ui->driver.tapBarItem(Driver::BarItem::Left)) << ui->driver.lastRefusal();
  EXPECT_EQ(ui->driver.presentedModal(), nullptr);
  EXPECT_EQ(ui->opener->updatesStarted, 1);
  // The two steps, 1.9 s and 0.2 s, put the check just before and just after the two seconds.
  ui->advance(1.9);
  EXPECT_EQ(notices.count(kDidFinishContactUpdateNotification), 0u);
  EXPECT_FALSE(weak.expired()) << "the picker lives until its notice";
  ui->advance(0.2);
  EXPECT_EQ(notices.count(kDidFinishContactUpdateNotification), 1u);
  settle();
  EXPECT_EQ(stored().size(), 6u) << "the address book was imported again";

  // An opener that does not answer the message is not told; a picked person reaches nobody.
  auto deaf = std::make_shared<DeafScreen>();
  // This screen presents the picker itself, since open would present it from the opener that does
  // answer.
  ui->root->pushViewController(deaf, false);
  ui->settle();
  auto picker = ContactsViewController::initWithDelegate(deaf, manager);
  deaf->presentModalViewController(NavigationController::create(picker), false);
  ui->settle();
  ASSERT_TRUE(ui->driver.tapBarItem(Driver::BarItem::Left));
  // Still the one from the first half: the other opener must not hear of a refresh it did not ask
  // for.
  EXPECT_EQ(ui->opener->updatesStarted, 1);
  // The delayed notice and the import it belongs to run to their end here, before the fixture
  // takes the screens and the store down.
  ui->advance(2.1);
  settle();
}

}  // namespace
}  // namespace zuvo::testing
