/*
 * Stores a fraction and a style, which draw turns into a track and a fill.
 */
#pragma once
// A bar that shows progress from 0 to 1.

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
public:
  explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default, const Rect& frame = {});
  static std::shared_ptr<ProgressView> create(ProgressViewStyle style = ProgressViewStyle::Default) {
    return std::make_shared<ProgressView>(style);
  }
  const char* className() const override { return "ProgressView"; }

  double progress() const { return progress_; }
  void setProgress(double progress);  // clamped to 0 .. 1
  ProgressViewStyle style() const { return style_; }

  void draw(Canvas& canvas, const Rect& bounds) const override;

private:
  // Set at construction and not changed afterwards; it selects the track colour, while the fill
  // looks the same in both styles.
  ProgressViewStyle style_;
  // Stays within 0 to 1, as setProgress is its only writer, so draw can multiply the width by it
  // unchecked.
  double progress_ = 0;
};

}  // namespace zuvo::platform::ui
