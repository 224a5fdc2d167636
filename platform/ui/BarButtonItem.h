#pragma once
// An item of a navigation bar or a toolbar: a system kind (done, cancel, compose, refresh, ...), a
// title, a custom view, or a flexible / fixed space. Tapping it (user input) runs its action; its
// target is held weakly. The bar showing it redraws when it changes.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zuvo::platform::ui {

class View;

enum class SystemItem {
  Done,
  Cancel,
  Edit,
  Save,
  Add,
  Compose,
  Reply,
  Action,
  Refresh,
  Stop,
  Trash,
  Camera,
  FlexibleSpace,
  FixedSpace
};
enum class BarButtonStyle { Plain, Bordered, Done };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
  using Action = std::function<void(BarButtonItem&)>;

  static std::shared_ptr<BarButtonItem> system(SystemItem kind, Action action = {});
  static std::shared_ptr<BarButtonItem> titled(std::string title, BarButtonStyle style = BarButtonStyle::Bordered,
                                               Action action = {});
  static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
  static std::shared_ptr<BarButtonItem> flexibleSpace() { return system(SystemItem::FlexibleSpace); }
  static std::shared_ptr<BarButtonItem> fixedSpace(double width);

  BarButtonItem() = default;

  std::optional<SystemItem> systemItem() const { return system_; }
  bool isSpace() const { return system_ == SystemItem::FlexibleSpace || system_ == SystemItem::FixedSpace; }
  // The title shown: the given one, else the system kind's.
  std::string displayTitle() const;
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  BarButtonStyle style() const { return style_; }
  void setStyle(BarButtonStyle style);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  double width() const { return width_; }
  void setWidth(double width);
  std::shared_ptr<View> customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> view);

  void setAction(Action action) { action_ = std::move(action); }
  template <class T>
  void setTarget(const std::shared_ptr<T>& target, void (T::*method)(BarButtonItem&)) {
    std::weak_ptr<T> weak = target;
    action_ = [weak, method](BarButtonItem& item) {
      if (auto t = weak.lock()) ((*t).*method)(item);
    };
  }
  template <class T>
  void setTarget(const std::shared_ptr<T>& target, void (T::*method)()) {
    std::weak_ptr<T> weak = target;
    action_ = [weak, method](BarButtonItem&) {
      if (auto t = weak.lock()) ((*t).*method)();
    };
  }
  bool hasAction() const { return static_cast<bool>(action_); }

  // User input: runs the action when enabled; false when disabled or without action.
  bool trigger();

  // The bar that shows this item, told of changes.
  void setHost(std::weak_ptr<View> host) { host_ = std::move(host); }

private:
  void changed();

  std::optional<SystemItem> system_;
  std::string title_;
  BarButtonStyle style_ = BarButtonStyle::Plain;
  bool enabled_ = true;
  int tag_ = 0;
  double width_ = 0;
  std::shared_ptr<View> customView_;
  Action action_;
  std::weak_ptr<View> host_;
};

}  // namespace zuvo::platform::ui
