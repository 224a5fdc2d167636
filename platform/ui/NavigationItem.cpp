/*
 * Holds what a screen contributes to the navigation bar; each setter replaces one value and ends
 * in changed(), which asks the hosting bar for a new layout. Nothing is compared first, so setting
 * an equal value triggers it too.
 */
#include "platform/ui/NavigationItem.h"

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

void NavigationItem::changed() {
  // The host is held weakly and may be absent.
  if (auto h = host_.lock()) h->setNeedsLayout();
  View::markChanged();
}

void NavigationItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  changed();
}
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
  left_ = std::move(item);
  changed();
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
  right_ = std::move(item);
  changed();
}
void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  back_ = std::move(item);
  changed();
}
void NavigationItem::setHidesBackButton(bool hides, bool) {
  hidesBack_ = hides;
  changed();
}

}  // namespace zuvo::platform::ui
