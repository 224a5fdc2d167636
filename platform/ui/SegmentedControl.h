#pragma once
// A row of titled segments, one selected (or none: -1). A user tap on a segment selects it and sends
// kValueChanged; setting the selection in code sends nothing.

#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace zuvo::platform::ui {

enum class SegmentedControlStyle { Plain, Bordered, Bar };

class SegmentedControl : public Control {
public:
  static constexpr int kNoSegment = -1;

  explicit SegmentedControl(std::vector<std::string> titles = {}, const Rect& frame = {});
  static std::shared_ptr<SegmentedControl> create(std::vector<std::string> titles, const Rect& frame = {}) {
    return std::make_shared<SegmentedControl>(std::move(titles), frame);
  }
  const char* className() const override { return "SegmentedControl"; }

  int numberOfSegments() const { return static_cast<int>(titles_.size()); }
  std::string titleForSegment(int index) const;
  void setTitle(std::string title, int index);
  void insertSegment(std::string title, int index);
  void removeAllSegments();
  int selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(int index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool momentary) { momentary_ = momentary; }
  SegmentedControlStyle style() const { return style_; }
  void setStyle(SegmentedControlStyle style);

  // User input: selects `index` and sends kValueChanged; false for an index out of range.
  bool userSelect(int index);

  void draw(Canvas& canvas, const Rect& bounds) const override;

protected:
  void tappedAt(Point p) override;

private:
  std::vector<std::string> titles_;
  int selected_ = kNoSegment;
  bool momentary_ = false;
  SegmentedControlStyle style_ = SegmentedControlStyle::Bordered;
};

}  // namespace zuvo::platform::ui
