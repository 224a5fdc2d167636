/*
 * Declares an indicator view that takes no touches and whose visibility follows from starting,
 * stopping and the hidesWhenStopped_ setting.
 */
#pragma once
// A spinning indicator; hidden while stopped unless told otherwise.

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
  // Passing no frame selects the style's default size, which is what create() relies on.
  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White, const Rect& frame = {});
  static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorStyle style = ActivityIndicatorStyle::White) {
    return std::make_shared<ActivityIndicatorView>(style);
  }
  const char* className() const override { return "ActivityIndicatorView"; }

  void startAnimating();
  void stopAnimating();
  // Tells whether it was started, not whether it shows: with hidesWhenStopped_ false, a stopped
  // indicator stays visible.
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);
  ActivityIndicatorStyle style() const { return style_; }

  void draw(Canvas& canvas, const Rect& bounds) const override;

private:
  ActivityIndicatorStyle style_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace zuvo::platform::ui
