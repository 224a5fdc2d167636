#include "platform/ui/SearchDisplayController.h"

#include <algorithm>

#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {

SearchDisplayController::SearchDisplayController(std::shared_ptr<SearchBar> bar, ViewController& contents)
    : bar_(std::move(bar)), contents_(contents.weakAs<ViewController>()), results_(TableView::create()) {
  results_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  results_->setBackgroundColor(Color::whiteColor());  // opaque: nothing of the list shows through
}

std::shared_ptr<SearchDisplayController> SearchDisplayController::create(std::shared_ptr<SearchBar> bar,
                                                                         ViewController& contents) {
  auto c = std::make_shared<SearchDisplayController>(std::move(bar), contents);
  // Done here and not in the constructor, because a weak reference to the controller can be made
  // only once a shared_ptr owns it.
  c->bar_->setDelegate(c);
  return c;
}

void SearchDisplayController::setSearchResultsDataSource(std::weak_ptr<TableViewDataSource> source) {
  results_->setDataSource(std::move(source));
}

void SearchDisplayController::setSearchResultsDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  results_->setDelegate(std::move(delegate));
}

bool SearchDisplayController::isShowingResults() const { return results_->superview() != nullptr; }

void SearchDisplayController::setActive(bool active, bool animated) {
  if (active == active_) return;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (active) {
    if (d) d->searchDisplayControllerWillBeginSearch(*this);
    active_ = true;
    bar_->setShowsCancelButton(true, animated);
  } else {
    if (d) d->searchDisplayControllerWillEndSearch(*this);
    active_ = false;
    bar_->setText({});
    bar_->setShowsCancelButton(false, animated);
    bar_->textField().resignFirstResponder();
  }
  // A list's section index lies over the bar's Cancel button: hidden while the search is on.
  if (auto contents = contents_.lock(); contents && contents->isViewLoaded()) {
    if (auto* list = dynamic_cast<TableView*>(&contents->view())) list->setSectionIndexHidden(active_);
  }
  updateResultsTable();
}

void SearchDisplayController::updateResultsTable() {
  auto contents = contents_.lock();
  bool show = active_ && !bar_->text().empty() && contents;
  if (!show) {
    results_->removeFromSuperview();
    return;
  }
  // The results go over the screen's view, from the bar's bottom edge to the view's own, beside it
  // in its superview: inside a list they would scroll with it and lie under what the list draws over
  // its rows (row lines, the section index).
  View& list = contents->view();
  View* host = list.superview() ? list.superview() : &list;
  Rect area = host == &list ? list.bounds() : list.frame();
  double top = area.y();
  if (bar_->window() && bar_->window() == list.window()) {
    top = std::clamp(bar_->convertRectTo(bar_->bounds(), host).maxY(), area.y(), area.maxY());
  }
  results_->setFrame({area.x(), top, area.width(), area.maxY() - top});
  if (results_->superview() != host) host->insertSubviewAbove(results_, host == &list ? nullptr : &list);
}

void SearchDisplayController::searchBarTextDidBeginEditing(SearchBar&) { setActive(true); }

void SearchDisplayController::searchBarTextDidChange(SearchBar&, const std::string& text) {
  auto keep = shared_from_this();
  // Text can change without a begin-editing event having activated the search.
  if (!active_) setActive(true);
  auto d = delegate_.lock();
  bool reload = !d || d->searchDisplayControllerShouldReloadTableForSearchString(*this, text);
  updateResultsTable();
  if (reload) results_->reloadData();
}

void SearchDisplayController::searchBarCancelButtonClicked(SearchBar&) { setActive(false, true); }

void SearchDisplayController::searchBarSearchButtonClicked(SearchBar&) { bar_->textField().resignFirstResponder(); }

}  // namespace zuvo::platform::ui
