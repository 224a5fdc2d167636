#pragma once
// Calls its action when a touch goes down and up in its view without moving away.

#include <functional>

#include "platform/ui/GestureRecognizer.h"

namespace zuvo::platform::ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
  using Action = std::function<void(TapGestureRecognizer&)>;
  explicit TapGestureRecognizer(Action action) : action_(std::move(action)) {}
  static std::shared_ptr<TapGestureRecognizer> create(Action action) {
    return std::make_shared<TapGestureRecognizer>(std::move(action));
  }

  int numberOfTapsRequired = 1;
  void touchEnded(const Touch& touch) override;

private:
  Action action_;
};

}  // namespace zuvo::platform::ui
