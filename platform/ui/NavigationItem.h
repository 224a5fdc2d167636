#pragma once
// What a screen shows in the navigation bar while it is on top: title or title view, left and right
// items, and the back item that screens pushed above it show.

#include <memory>
#include <string>

#include "platform/ui/BarButtonItem.h"

namespace zuvo::platform::ui {

class View;

class NavigationItem {
public:
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  std::shared_ptr<View> titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view);
  std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  // The back button shown by the screen above this one (its title; its action is ignored).
  std::shared_ptr<BarButtonItem> backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool hides, bool animated = false);

  // The bar showing this item, told of changes.
  void setHost(std::weak_ptr<View> host) { host_ = std::move(host); }

private:
  void changed();

  std::string title_;
  std::shared_ptr<View> titleView_;
  std::shared_ptr<BarButtonItem> left_, right_, back_;
  bool hidesBack_ = false;
  std::weak_ptr<View> host_;
};

}  // namespace zuvo::platform::ui
