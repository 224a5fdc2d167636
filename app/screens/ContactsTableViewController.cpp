/*
 * Fills a contacts table and its search table from one data source, telling the two apart by
 * comparing the table with its own. Rows come from result sets that are fetched lazily, kept until
 * a save, a memory warning or new search text drops them, and then fetched again on the next use.
 * The main table shows the full run of collation sections, so a map from section title to fetched
 * section links a table section to its people. That map and the main set must be dropped and
 * rebuilt together. A store save leads to a refetch and reload on the main thread, and a tapped
 * row ends in an alert or in closing the picker and reporting the choice.
 */
#include "app/screens/ContactsTableViewController.h"

#include <algorithm>

#include "app/screens/ContactsViewController.h"
#include "app/screens/InviteHandler.h"
#include "contacts/AddressBookManager.h"
#include "contacts/ContactsModel.h"
#include "platform/addressbook/IndexedCollation.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/runloop/RunLoop.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SaveChanges.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace zuvo {

using namespace platform::ui;
namespace model = contacts_model;
using platform::ObjectPtr;

namespace {

// An attribute without a value counts as 0, so a record that was never flagged is treated as not
// set.
bool isOne(const ObjectPtr& object, std::string_view key) { return object->integer(key).value_or(0) == 1; }

// A canonical form holds national digits after the country ("us#5551001001"); a number without any
// digits ("us#") has none.
bool hasCanonicalForm(const ObjectPtr& phone) {
  auto g = phone->text(model::kGlobalizedNumber);
  if (!g) return false;
  // Without a '#' the whole text is searched for digits. When '#' is the last character, as in
  // "us#", the substring starts at index 3, the end of the text, which is a valid empty view and
  // gives false.
  auto hash = g->find('#');
  auto digits = hash == std::string::npos ? std::string_view(*g) : std::string_view(*g).substr(hash + 1);
  return digits.find_first_of("0123456789") != std::string_view::npos;
}

}  // namespace

// Sums over the sections, so sections of 2, 1 and 4 people give 7, the number the footer shows.
std::size_t PersonResultSet::count() const {
  std::size_t n = 0;
  for (const auto& s : sections) n += s.objects.size();
  return n;
}

ContactsTableViewController::ContactsTableViewController(std::shared_ptr<AddressBookManager> manager)
    : manager_(std::move(manager)) {
  auto collation = platform::IndexedCollation::current();
  sectionTitles_ = collation->sectionTitles();
  indexTitles_ = collation->sectionIndexTitles();
  // The search symbol takes position 0 of the side index, which shifts the collation titles by one
  // against the section titles. The jump from an index entry to a section therefore looks titles
  // up by text instead of reusing the position.
  indexTitles_.insert(indexTitles_.begin(), kTableViewIndexSearch);
  // The title for other names is appended only when the collation's index lacks it, so it does not
  // appear twice.
  if (std::find(indexTitles_.begin(), indexTitles_.end(), platform::IndexedCollation::kOtherTitle) ==
      indexTitles_.end()) {
    indexTitles_.emplace_back(platform::IndexedCollation::kOtherTitle);
  }
}

ContactsTableViewController::~ContactsTableViewController() { stopObservingSaves(); }

void ContactsTableViewController::awakeFromInterface() {
  // The container must have set the parent before this call. If the parent is gone, the delegate
  // already stored here is kept.
  if (auto p = parent.lock()) pickerDelegate = p->pickerDelegate();
}

TableView& ContactsTableViewController::tableView() {
  // Called for its effect: it loads the view if needed, and loading fills table_, which is null
  // before the first load and after an unload.
  view();
  return *table_;
}

void ContactsTableViewController::loadView() {
  // The table is stored in its member before the data source is attached, because the callbacks
  // recognise the main table by that member. The service-users flag must be set by now, since the
  // names given here depend on it.
  table_ = TableView::create(Rect(0, 0, 320, 372));
  table_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  table_->setName(isZuvoView ? "zuvoContactsTable" : "allContactsTable");
  table_->setDataSource(weakAs<TableViewDataSource>());
  table_->setDelegate(weakAs<TableViewDelegate>());
  auto bar = SearchBar::create(Rect(0, 0, table_->bounds().width(), SearchBar::kHeight));
  bar->setAutoresizingMask(kFlexibleWidth);
  bar->setName(isZuvoView ? "zuvoSearchBar" : "allSearchBar");
  table_->setTableHeaderView(bar);
  mySearchDisplayController_ = SearchDisplayController::create(bar, *this);
  mySearchDisplayController_->setDelegate(weakAs<SearchDisplayDelegate>());
  mySearchDisplayController_->setSearchResultsDataSource(weakAs<TableViewDataSource>());
  mySearchDisplayController_->setSearchResultsDelegate(weakAs<TableViewDelegate>());
  mySearchDisplayController_->searchResultsTableView().setName(isZuvoView ? "zuvoSearchResults"
                                                                          : "allSearchResults");
  setView(table_);
}

void ContactsTableViewController::viewDidLoad() {
  // Only a non-empty saved text brings the search back; the active state alone is not restored.
  // The saved text is cleared once used, so a later load does not apply it again.
  if (!savedSearchTerm_.empty()) {
    mySearchDisplayController_->setActive(searchWasActive_);
    mySearchDisplayController_->searchBar().setText(savedSearchTerm_);
    savedSearchTerm_.clear();
  }
  // The application ends when its store cannot be opened at all; without one here the lists stay empty.
  if (!mainContext()) platform::logError("contacts", "the contacts picker has no object store");
  // Fetching here also sets the footer, so the count is in place as soon as the view has loaded.
  fetchedResultsController();
  startObservingSaves();
}

void ContactsTableViewController::viewDidUnload() {
  stopObservingSaves();
  // The result set goes together with its section map, since the map's indexes mean nothing
  // without the set.
  fetched_.reset();
  indexMapper_.clear();
  table_.reset();
  mySearchDisplayController_.reset();
}

void ContactsTableViewController::didReceiveMemoryWarning() {
  // Without a search controller the view is not loaded, and the text saved by an earlier warning
  // is left alone. The text is read before the base class handles the warning, as it must be taken
  // while the search bar still exists.
  if (mySearchDisplayController_) {
    searchWasActive_ = mySearchDisplayController_->isActive();
    savedSearchTerm_ = mySearchDisplayController_->searchBar().text();
  }
  fetched_.reset();
  searchFetched_.reset();
  indexMapper_.clear();
  // The list keeps following saves: a list that stays on screen must not go stale.
  ViewController::didReceiveMemoryWarning();
}

std::shared_ptr<platform::ObjectContext> ContactsTableViewController::mainContext() const {
  return manager_ && manager_->store() ? manager_->store()->mainContext() : nullptr;
}

void ContactsTableViewController::startObservingSaves() {
  // Makes repeated calls harmless: a view that loads again while the list is still observing does
  // not register a second time.
  if (saveObservation_) return;
  auto context = mainContext();
  if (!context) return;
  // Saves of every context of the store are posted where its coordinator posts them.
  std::weak_ptr<ContactsTableViewController> weak = sharedAs<ContactsTableViewController>();
  // The coordinator is kept so that the observer is later removed from the same notification
  // centre it was added to, without asking the manager again.
  saveCoordinator_ = context->coordinator();
  // The null sender accepts saves from any context that posts there. The handler holds only a weak
  // reference, so a queued call that runs after the list is gone does nothing.
  saveObservation_ = saveCoordinator_->notificationCenter().addObserver(
      this, platform::kObjectContextDidSaveNotification, nullptr, [weak](const platform::Notification&) {
        auto handle = [weak] {
          if (auto self = weak.lock()) self->contextDidSave();
        };
        // A save may be posted on a background thread, while the result sets and the table belong
        // to the main thread. On the main thread the update runs at once, otherwise it is queued
        // on the main run loop.
        if (platform::RunLoop::isMainThread()) {
          handle();
        } else {
          platform::RunLoop::main().perform(handle);
        }
      });
}

void ContactsTableViewController::stopObservingSaves() {
  if (!saveObservation_) return;
  saveCoordinator_->notificationCenter().removeObserver(saveObservation_);
  saveObservation_ = {};
  saveCoordinator_.reset();
}

void ContactsTableViewController::contextDidSave() {
  indexMapper_.clear();
  fetched_.reset();
  // With no view loaded the old set is only dropped, and the next use fetches a new one. With a
  // view, the fetch comes before the reload so that the footer and rows show the same people.
  if (!isViewLoaded()) return;
  fetchedResultsController();
  table_->reloadData();
}

PersonResultSet ContactsTableViewController::newFetchedResultsControllerWithSearch(const std::string& text) {
  PersonResultSet set;
  if (auto context = mainContext()) {
    using platform::Predicate;
    using platform::SortDescriptor;
    std::vector<Predicate> filters;
    // The filters are combined, so a search in the service-users list matches only service users
    // whose full name contains the text. With no filter the request takes every person.
    if (isZuvoView) filters.push_back(Predicate::equal(std::string(model::kIsZuVOUser), 1));
    if (!text.empty()) filters.push_back(Predicate::contains(std::string(model::kFullName), text));
    platform::FetchRequest request(std::string(model::kPerson));
    if (!filters.empty()) request.predicate = Predicate::allOf(filters);
    // The group name must stay the first sort key: the loop below opens a new section whenever the
    // name changes, so people of one group have to arrive next to each other.
    for (auto key : {model::kGroupName, model::kLastName, model::kFirstName}) {
      request.sortDescriptors.push_back({std::string(key), true, SortDescriptor::Order::Localized});
    }
    platform::StoreError error;
    auto people = context->fetch(request, &error);
    for (auto& person : people) {
      // Groups A, A, D give section 0 "A" with two people and section 1 "D" with one. A search
      // gives everyone the same empty name and so yields one section, or none when nobody matches.
      std::string section = text.empty() ? person->text(model::kGroupName).value_or("") : std::string();
      if (set.sections.empty() || set.sections.back().name != section) set.sections.push_back({section, {}});
      set.sections.back().objects.push_back(person);
    }
  }
  // A search with text leaves the map untouched, because it describes the sections of the main
  // table, which stays behind the search results.
  if (text.empty()) {
    indexMapper_.clear();
    for (std::size_t i = 0; i < set.sections.size(); ++i) indexMapper_[set.sections[i].name] = i;
  }
  return set;
}

void ContactsTableViewController::updateFooter(const PersonResultSet& set) {
  if (!table_) return;
  std::string text = platform::localized("%i Contacts");
  // The number replaces the placeholder as plain text, so a translation that lacks the placeholder
  // is shown as it is.
  if (auto at = text.find("%i"); at != std::string::npos) text.replace(at, 2, std::to_string(set.count()));
  auto footer = Label::create(Rect(0, 0, table_->bounds().width(), 44), text);
  footer->setTextColor(Color::gray());
  footer->setTextAlignment(TextAlignment::Center);
  footer->setFont(Font::system(19));
  footer->setName(isZuvoView ? "zuvoContactsFooter" : "allContactsFooter");
  table_->setTableFooterView(footer);
}

PersonResultSet& ContactsTableViewController::fetchedResultsController() {
  if (!fetched_) {
    fetched_ = newFetchedResultsControllerWithSearch({});
    // After the set is in place: a new footer reloads the table, which reads the set.
    updateFooter(*fetched_);
  }
  return *fetched_;
}

PersonResultSet& ContactsTableViewController::searchFetchedResultsController() {
  if (!searchFetched_) {
    // The text is read from the search bar at fetch time, so the set reflects what the bar holds
    // when the search table first asks for rows.
    std::string text = mySearchDisplayController_ ? mySearchDisplayController_->searchBar().text() : std::string();
    searchFetched_ = newFetchedResultsControllerWithSearch(text);
  }
  return *searchFetched_;
}

// Dropping the set is enough: the reload that follows asks for rows, and that runs the new search.
void ContactsTableViewController::filterContentForSearchText(const std::string&) { searchFetched_.reset(); }

bool ContactsTableViewController::searchDisplayControllerShouldReloadTableForSearchString(SearchDisplayController&,
                                                                                         const std::string& text) {
  filterContentForSearchText(text);
  return true;
}

// Any table other than the main one counts as the search table.
bool ContactsTableViewController::isSearchTable(const TableView& table) const { return &table != table_.get(); }

std::optional<std::size_t> ContactsTableViewController::resultSectionFor(int tableSection) {
  if (tableSection < 0 || tableSection >= static_cast<int>(sectionTitles_.size())) return std::nullopt;
  // Called to make sure the map is filled, since a save or a memory warning empties it. If only A
  // and D have people, table section 3 ("D") maps to fetched section 1, while section 1 ("B") has
  // no entry and gives nothing.
  fetchedResultsController();
  auto it = indexMapper_.find(sectionTitles_[static_cast<std::size_t>(tableSection)]);
  if (it == indexMapper_.end()) return std::nullopt;
  return it->second;
}

int ContactsTableViewController::numberOfSectionsInTableView(TableView& table) {
  // The main table keeps a section for each collation title even when it has no people; such
  // sections get no rows, no title and a header of zero height.
  return isSearchTable(table) ? 1 : static_cast<int>(sectionTitles_.size());
}

int ContactsTableViewController::tableViewNumberOfRowsInSection(TableView& table, int section) {
  if (isSearchTable(table)) {
    auto& set = searchFetchedResultsController();
    // A search without matches has no fetched section, yet the table still asks about its one
    // section, so the answer is 0 rows.
    if (section < 0 || section >= static_cast<int>(set.sections.size())) return 0;
    return static_cast<int>(set.sections[static_cast<std::size_t>(section)].objects.size());
  }
  auto mapped = resultSectionFor(section);
  if (!mapped) return 0;
  auto& set = fetchedResultsController();
  return *mapped < set.sections.size() ? static_cast<int>(set.sections[*mapped].objects.size()) : 0;
}

ObjectPtr ContactsTableViewController::personAt(TableView& table, const IndexPath& ip) {
  PersonResultSet* set = nullptr;
  std::size_t section = 0;
  if (isSearchTable(table)) {
    set = &searchFetchedResultsController();
    section = static_cast<std::size_t>(ip.section);
  } else {
    auto mapped = resultSectionFor(ip.section);
    if (!mapped) return nullptr;
    set = &fetchedResultsController();
    section = *mapped;
  }
  // A negative section turns into a huge unsigned value in the search branch above; this check
  // rejects it before anything is indexed.
  if (ip.section < 0 || section >= set->sections.size() || ip.row < 0) return nullptr;
  const auto& objects = set->sections[section].objects;
  if (static_cast<std::size_t>(ip.row) >= objects.size()) return nullptr;
  const auto& person = objects[static_cast<std::size_t>(ip.row)];
  // The set holds objects from an earlier fetch, so a person may have been deleted since. Callers
  // then get null, which shows as a blank row and cannot be picked.
  return person && person->isValid() && !person->isDeleted() ? person : nullptr;
}

std::shared_ptr<TableViewCell> ContactsTableViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                          const IndexPath& ip) {
  auto cell = table.dequeueReusableCell("Cell");
  if (!cell) cell = TableViewCell::create(TableViewCellStyle::Value1, "Cell");
  auto person = personAt(table, ip);
  // Both labels are written in every case, because a reused cell still carries the texts of the
  // person it showed before.
  cell->textLabel().setText(person ? person->text(model::kFullName).value_or("") : std::string());
  if (auto* detail = cell->detailTextLabel()) detail->setText(person && isOne(person, model::kIsZuVOUser) ? "ZuVO" : "");
  return cell;
}

std::optional<std::string> ContactsTableViewController::tableViewTitleForHeaderInSection(TableView& table,
                                                                                         int section) {
  if (isSearchTable(table)) return std::nullopt;
  if (!resultSectionFor(section)) return std::nullopt;
  return sectionTitles_[static_cast<std::size_t>(section)];
}

std::optional<double> ContactsTableViewController::tableViewHeightForHeaderInSection(TableView& table,
                                                                                    int section) {
  if (isSearchTable(table) || !resultSectionFor(section)) return 0.0;
  return std::nullopt;
}

std::vector<std::string> ContactsTableViewController::sectionIndexTitlesForTableView(TableView& table) {
  if (isSearchTable(table)) return {};
  return indexTitles_;
}

int ContactsTableViewController::tableViewSectionForSectionIndexTitle(TableView& table, const std::string&,
                                                                      int index) {
  // Entry 0 is the search symbol, which has no section: the table scrolls to its top and -1 is
  // returned.
  if (index <= 0) {
    table.setContentOffset({0, 0}, false);  // shows the search bar
    return -1;
  }
  const int last = static_cast<int>(sectionTitles_.size()) - 1;
  // The final entry leads to the last section without a title lookup. With the index search, A to
  // Z, # and sections A to Z, #, entry 1 finds "A" at section 0 and entry 27 gives section 26. A
  // title with no matching section also falls back to the last one.
  if (index >= static_cast<int>(indexTitles_.size()) - 1) return last;
  const std::string& title = indexTitles_[static_cast<std::size_t>(index)];
  auto it = std::find(sectionTitles_.begin(), sectionTitles_.end(), title);
  return it == sectionTitles_.end() ? last : static_cast<int>(it - sectionTitles_.begin());
}

ObjectPtr ContactsTableViewController::chooseNumber(const ObjectPtr& person) {
  // The store gives the phones in the order they were inserted, the same on every run.
  auto phones = person->toMany(model::kPhoneRelationship);
  // Two passes make a service number win wherever it stands: with an ordinary number first and a
  // service number second, the second is returned. A service number is taken without checking its
  // canonical form.
  for (auto& phone : phones) {
    if (isOne(phone, model::kIsZuVONumber)) return phone;
  }
  for (auto& phone : phones) {
    if (hasCanonicalForm(phone)) return phone;
  }
  return nullptr;
}

void ContactsTableViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  auto person = personAt(table, ip);
  if (!person) {
    table.deselectRow(ip, true);
    return;
  }
  // Having no phones at all is told apart from having none that qualifies, so that each case gets
  // its own message.
  if (person->toMany(model::kPhoneRelationship).empty()) {
    showPlainAlert(kNoPhoneMessage);
    table.deselectRow(ip, true);
    return;
  }
  auto phone = chooseNumber(person);
  if (!phone) {
    showPlainAlert(kNoValidPhoneMessage);
    table.deselectRow(ip, true);
    return;
  }
  // The receiver gets first name, last name and number in this order, with an empty text for a
  // missing value. The number is the full number, not the canonical form used to choose it.
  std::vector<std::string> chosen{person->text(model::kFirstName).value_or(""),
                                  person->text(model::kLastName).value_or(""),
                                  phone->text(model::kFullNumber).value_or("")};
  // Closing the picker can release the container and this list with it. The list is kept alive
  // until the method ends, and the delegate is copied so that it can be called after the
  // dismissal.
  auto keep = sharedAs<ContactsTableViewController>();
  auto delegate = pickerDelegate;
  if (auto container = parent.lock()) container->dismissModalViewController(false);
  if (auto receiver = pickerReceiver<PersonPickerReceiver>(delegate)) receiver->didSelectPerson(chosen);
}

}  // namespace zuvo
