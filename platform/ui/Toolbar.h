#pragma once
// A bar of items laid out left to right: buttons for titled and system items, custom views as they
// are, fixed spaces by their width, and flexible spaces sharing what is left.

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class Toolbar : public View {
public:
  static constexpr double kHeight = 44;

  explicit Toolbar(const Rect& frame = {});
  static std::shared_ptr<Toolbar> create(const Rect& frame = {}) { return std::make_shared<Toolbar>(frame); }
  const char* className() const override { return "Toolbar"; }

  const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
  BarStyle barStyle() const { return style_; }
  void setBarStyle(BarStyle style);
  // The view showing `item`, after layout.
  View* viewForItem(const BarButtonItem* item) const;

  void layoutSubviews() override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

private:
  std::vector<std::shared_ptr<BarButtonItem>> items_;
  std::map<const BarButtonItem*, std::shared_ptr<View>> views_;
  BarStyle style_ = BarStyle::Default;
};

}  // namespace zuvo::platform::ui
