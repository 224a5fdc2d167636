#pragma once
// One list of the contacts picker: the people of the contacts store in alphabetical sections with a
// side index and a search bar (all contacts, or the service users only). Picking a person closes the
// picker and hands the person's names and one number to the opener (didSelectPerson).
//
// The list follows the store: every save of any context rebuilds the main result set on the main
// thread. A memory warning drops both result sets (kept search text restored on the next load) and,
// unlike a view unload, keeps following saves, so a list that stays on screen stays current.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/PickerMessages.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace zuvo {

class AddressBookManager;
class ContactsViewController;

// The search symbol that heads a side index.
inline constexpr const char* kTableViewIndexSearch = "\xF0\x9F\x94\x8D";

// The persons of one fetch, in sections by group name (or one section), in list order.
struct PersonResultSet {
  struct Section {
    std::string name;
    std::vector<platform::ObjectPtr> objects;
  };
  std::vector<Section> sections;
  std::size_t count() const;
};

class ContactsTableViewController : public platform::ui::ViewController,
                                    public platform::ui::TableViewDataSource,
                                    public platform::ui::TableViewDelegate,
                                    public platform::ui::SearchDisplayDelegate {
public:
  static constexpr const char* kNoPhoneMessage =
      "Sorry, this contact does not have a phone number. Please select another contact.";
  static constexpr const char* kNoValidPhoneMessage =
      "Sorry, this contact does not have a valid phone number. Please enter a valid number in the address book, "
      "or select another contact.";

  explicit ContactsTableViewController(std::shared_ptr<AddressBookManager> manager);
  ~ContactsTableViewController() override;
  const char* className() const override { return "ContactsTableViewController"; }

  // Fields set by the container.
  bool isZuvoView = false;
  std::weak_ptr<ContactsViewController> parent;
  PickerDelegate pickerDelegate;
  // Called by the container once its layout is loaded.
  void awakeFromInterface();

  const std::vector<std::string>& indexTitles() const { return indexTitles_; }
  const std::vector<std::string>& sectionTitles() const { return sectionTitles_; }
  platform::ui::TableView& tableView();
  platform::ui::SearchDisplayController* searchDisplayController() const { return mySearchDisplayController_.get(); }
  bool searchWasActive() const { return searchWasActive_; }
  const std::string& savedSearchTerm() const { return savedSearchTerm_; }
  bool isObservingSaves() const { return static_cast<bool>(saveObservation_); }

  // The result sets, made on first use.
  PersonResultSet& fetchedResultsController();
  PersonResultSet& searchFetchedResultsController();
  PersonResultSet newFetchedResultsControllerWithSearch(const std::string& text);
  void filterContentForSearchText(const std::string& text);
  void contextDidSave();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidUnload() override;
  void didReceiveMemoryWarning() override;

  // Table data source and delegate (own table and search table).
  int numberOfSectionsInTableView(platform::ui::TableView& table) override;
  int tableViewNumberOfRowsInSection(platform::ui::TableView& table, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::ui::TableView& table, int section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(platform::ui::TableView& table) override;
  int tableViewSectionForSectionIndexTitle(platform::ui::TableView& table, const std::string& title,
                                           int index) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& table, int section) override;
  void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table,
                                        const platform::ui::IndexPath& indexPath) override;

  bool searchDisplayControllerShouldReloadTableForSearchString(platform::ui::SearchDisplayController& controller,
                                                               const std::string& text) override;

  // The person at a row of the table (nullptr: none, or deleted from the store).
  platform::ObjectPtr personAt(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);
  // The phone picked for a person: a service number, else one with a canonical form; among several
  // the first in the store's insertion order. nullptr when none qualifies.
  static platform::ObjectPtr chooseNumber(const platform::ObjectPtr& person);

private:
  bool isSearchTable(const platform::ui::TableView& table) const;
  void startObservingSaves();
  void stopObservingSaves();
  void updateFooter(const PersonResultSet& set);
  std::optional<std::size_t> resultSectionFor(int tableSection);
  std::shared_ptr<platform::ObjectContext> mainContext() const;

  std::shared_ptr<AddressBookManager> manager_;
  std::vector<std::string> indexTitles_;
  std::vector<std::string> sectionTitles_;
  std::map<std::string, std::size_t> indexMapper_;
  std::optional<PersonResultSet> fetched_;
  std::optional<PersonResultSet> searchFetched_;
  std::string savedSearchTerm_;
  bool searchWasActive_ = false;
  std::shared_ptr<platform::ui::TableView> table_;
  std::shared_ptr<platform::ui::SearchDisplayController> mySearchDisplayController_;
  std::shared_ptr<platform::PersistentStoreCoordinator> saveCoordinator_;  // whose centre is observed
  platform::ObserverToken saveObservation_;
};

}  // namespace zuvo
