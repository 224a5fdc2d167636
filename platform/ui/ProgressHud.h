#pragma once
// The progress overlay: a dark box with a spinner, a label and a detail label, covering the view it is
// shown on (so the view takes no touches while it shows). Overlays are counted per view: each show
// adds one, each hide removes the newest one.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class ProgressHud : public View {
public:
  explicit ProgressHud(const Rect& frame = {});
  const char* className() const override { return "ProgressHud"; }

  // Adds an overlay to `view`, centred on it.
  static std::shared_ptr<ProgressHud> showOn(View& view, bool animated);
  // Removes the newest overlay of `view`; false when it has none.
  static bool hideOn(View& view, bool animated);
  static std::vector<ProgressHud*> hudsOn(const View& view);
  static std::size_t countOn(const View& view) { return hudsOn(view).size(); }

  const std::string& labelText() const { return label_; }
  void setLabelText(std::string text);
  const std::string& detailsLabelText() const { return detail_; }
  void setDetailsLabelText(std::string text);

  void draw(Canvas& canvas, const Rect& bounds) const override;

private:
  std::string label_;
  std::string detail_;
};

}  // namespace zuvo::platform::ui
