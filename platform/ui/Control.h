#pragma once
// A view that turns touches into events (touch down, up inside, up outside, cancel, value changed,
// editing) and sends each to its targets. Only user input sends events; setting a property in code
// sends none. Targets are held weakly: an action whose target is gone is skipped.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

enum ControlEvent : unsigned {
  kTouchDown = 1u << 0,
  kTouchDragInside = 1u << 2,
  kTouchDragOutside = 1u << 3,
  kTouchUpInside = 1u << 6,
  kTouchUpOutside = 1u << 7,
  kTouchCancel = 1u << 8,
  kValueChanged = 1u << 12,
  kEditingDidBegin = 1u << 16,
  kEditingChanged = 1u << 17,
  kEditingDidEnd = 1u << 18,
  kEditingDidEndOnExit = 1u << 19,
  kAllTouchEvents = 0x0FFFu,
  kAllEditingEvents = 0x000F0000u,
  kAllEvents = 0xFFFFFFFFu,
};

enum ControlState : unsigned {
  kStateNormal = 0,
  kStateHighlighted = 1u << 0,
  kStateDisabled = 1u << 1,
  kStateSelected = 1u << 2,
};

class Control : public View {
public:
  using Action = std::function<void(Control& sender)>;

  explicit Control(const Rect& frame = {}) : View(frame) {}
  const char* className() const override { return "Control"; }

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  unsigned state() const;
  bool isTracking() const { return tracking_; }

  // An action for the given events.
  void addAction(unsigned events, Action action);
  // A member function of a target held weakly, with or without the sender.
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), unsigned events) {
    std::weak_ptr<T> weak = target;
    addTargetAction(
        events,
        [weak, method](Control& sender) {
          if (auto t = weak.lock()) ((*t).*method)(sender);
        },
        target != nullptr);
  }
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), unsigned events) {
    std::weak_ptr<T> weak = target;
    addTargetAction(
        events,
        [weak, method](Control&) {
          if (auto t = weak.lock()) ((*t).*method)();
        },
        target != nullptr);
  }
  void removeAllActions() { actions_.clear(); }
  bool hasActions(unsigned events) const;

  // Runs the actions registered for any of `events`, in registration order.
  void sendActions(unsigned events);

  void touchesBegan(const Touch& touch) override;
  void touchesMoved(const Touch& touch) override;
  void touchesEnded(const Touch& touch) override;
  void touchesCancelled(const Touch& touch) override;

protected:
  // Hooks for controls that react to a completed tap (switches, segments) before the actions run.
  virtual void tappedAt(Point) {}
  bool touchInside(const Touch& touch) const;

private:
  void addTargetAction(unsigned events, Action action, bool valid);
  struct Entry {
    unsigned events;
    Action action;
  };
  std::vector<Entry> actions_;
  bool enabled_ = true;
  bool highlighted_ = false;
  bool selected_ = false;
  bool tracking_ = false;
};

}  // namespace zuvo::platform::ui
