#pragma once
// Search over a screen's list: a search bar and a results table of its own. Editing the bar makes
// the search active; each change of the text asks the delegate whether to reload the results table;
// while the text is not empty the results table covers the screen below the bar; Cancel ends the
// search. The results table has its own (weak) data source and delegate, usually the same screen,
// which tells the two tables apart by identity.

#include <memory>
#include <string>

#include "platform/ui/SearchBar.h"

namespace zuvo::platform::ui {

class SearchDisplayController;
class TableView;
class TableViewDataSource;
class TableViewDelegate;
class ViewController;

class SearchDisplayDelegate {
public:
  virtual ~SearchDisplayDelegate() = default;
  virtual void searchDisplayControllerWillBeginSearch(SearchDisplayController&) {}
  virtual void searchDisplayControllerWillEndSearch(SearchDisplayController&) {}
  virtual bool searchDisplayControllerShouldReloadTableForSearchString(SearchDisplayController&,
                                                                       const std::string& /*text*/) {
    return true;
  }
};

class SearchDisplayController : public SearchBarDelegate, public std::enable_shared_from_this<SearchDisplayController> {
public:
  // Made with create(); the bar's delegate becomes this controller.
  static std::shared_ptr<SearchDisplayController> create(std::shared_ptr<SearchBar> searchBar,
                                                         ViewController& contentsController);

  SearchBar& searchBar() { return *bar_; }
  TableView& searchResultsTableView() { return *results_; }
  std::shared_ptr<TableView> searchResultsTableViewPtr() const { return results_; }
  void setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> source);
  void setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> delegate);
  void setDelegate(std::weak_ptr<SearchDisplayDelegate> delegate) { delegate_ = std::move(delegate); }

  bool isActive() const { return active_; }
  void setActive(bool active, bool animated = false);
  // True while the results table is on screen.
  bool isShowingResults() const;

  // Search bar delegate.
  void searchBarTextDidBeginEditing(SearchBar&) override;
  void searchBarTextDidChange(SearchBar&, const std::string& text) override;
  void searchBarCancelButtonClicked(SearchBar&) override;
  void searchBarSearchButtonClicked(SearchBar&) override;

  SearchDisplayController(std::shared_ptr<SearchBar> bar, ViewController& contents);

private:
  void updateResultsTable();

  std::shared_ptr<SearchBar> bar_;
  std::weak_ptr<ViewController> contents_;
  std::shared_ptr<TableView> results_;
  std::weak_ptr<SearchDisplayDelegate> delegate_;
  bool active_ = false;
};

}  // namespace zuvo::platform::ui
