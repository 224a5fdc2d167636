#pragma once
// The bar at the top of a navigation controller: the top item's title (or title view), its left and
// right items, and a back button (the previous item's back item title, else its title, else "Back")
// unless the top item has a left item or hides it. The items' buttons are real subviews, so touches
// and the test driver reach them like any button.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class Button;
class Label;

enum class BarStyle { Default, Black, BlackTranslucent };

class NavigationBar : public View {
public:
  static constexpr double kHeight = 44;

  explicit NavigationBar(const Rect& frame = {});
  const char* className() const override { return "NavigationBar"; }

  void setItems(std::vector<std::shared_ptr<NavigationItem>> items);
  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
  NavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }

  BarStyle barStyle() const { return style_; }
  void setBarStyle(BarStyle style);

  // Called when the user taps the back button.
  void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

  // The views showing the top item, after layout (nullptr when absent).
  Button* backButton() const;
  View* leftItemView() const;
  View* rightItemView() const;
  Label* titleLabel() const { return titleLabel_.get(); }
  // A view drawn behind the items over the bar's whole bounds (a screen's own bar background), or none.
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  // The view showing `item` (its button, or its custom view).
  View* viewForItem(const BarButtonItem* item) const;

  void layoutSubviews() override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

private:
  std::shared_ptr<View> viewFor(const std::shared_ptr<BarButtonItem>& item);

  std::vector<std::shared_ptr<NavigationItem>> items_;
  BarStyle style_ = BarStyle::Default;
  std::function<void()> backAction_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<Button> backButton_;
  std::weak_ptr<View> left_, right_, titleView_;
  std::map<const BarButtonItem*, std::shared_ptr<View>> itemViews_;
};

// A button showing a bar item (title, enabled state); tapping it triggers the item.
std::shared_ptr<Button> makeBarItemButton(const std::shared_ptr<BarButtonItem>& item, bool dark);

}  // namespace zuvo::platform::ui
