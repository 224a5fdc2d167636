/*
 * Draws equal-width titled segments and maps a tap to one of them. A tap goes from tappedAt to
 * userSelect, which is the one place that sends kValueChanged. Drawing and tap mapping both divide
 * the width by the number of segments, so they agree on the borders.
 */
#include "platform/ui/SegmentedControl.h"

#include "platform/ui/Canvas.h"

namespace zuvo::platform::ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles, const Rect& frame)
    : Control(frame), titles_(std::move(titles)) {
  // Three titles give a width of 210; an empty list falls back to 60.
  if (frame.isEmpty()) setFrame({frame.origin, {std::max(60.0, 70.0 * titles_.size()), 30}});
}

std::string SegmentedControl::titleForSegment(int index) const {
  return index >= 0 && index < numberOfSegments() ? titles_[static_cast<std::size_t>(index)] : std::string();
}

void SegmentedControl::setTitle(std::string title, int index) {
  if (index < 0 || index >= numberOfSegments()) return;
  titles_[static_cast<std::size_t>(index)] = std::move(title);
  setNeedsDisplay();
}

void SegmentedControl::insertSegment(std::string title, int index) {
  index = std::clamp(index, 0, numberOfSegments());
  titles_.insert(titles_.begin() + index, std::move(title));
  // Keeps the same title selected: with 1 selected, inserting at 0 moves the selection to 2. With
  // no selection the value is -1, below every clamped index, so it stays.
  if (selected_ >= index) ++selected_;
  setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
  titles_.clear();
  selected_ = kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  // An index out of range clears the selection instead of keeping the old one.
  selected_ = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::setStyle(SegmentedControlStyle style) {
  style_ = style;
  setNeedsDisplay();
}

bool SegmentedControl::userSelect(int index) {
  if (!isEnabled() || index < 0 || index >= numberOfSegments()) return false;
  selected_ = momentary_ ? kNoSegment : index;
  setNeedsDisplay();
  sendActions(kValueChanged);
  return true;
}

void SegmentedControl::tappedAt(Point p) {
  if (titles_.empty()) return;
  int index = static_cast<int>(p.x / (bounds().width() / numberOfSegments()));
  // With three segments over 210, x 150 gives 2, while x 210, right on the edge, gives 3 and is
  // clamped to 2.
  userSelect(std::clamp(index, 0, numberOfSegments() - 1));
}

void SegmentedControl::draw(Canvas& canvas, const Rect& b) const {
  if (titles_.empty()) return;
  double w = b.width() / numberOfSegments();
  bool bar = style_ == SegmentedControlStyle::Bar;
  canvas.fillRoundedRect(b, 6, bar ? Color::rgb(0.35, 0.44, 0.57) : Color::whiteColor());
  for (int i = 0; i < numberOfSegments(); ++i) {
    Rect seg(b.x() + i * w, b.y(), w, b.height());
    if (i == selected_) {
      canvas.save();
      // Clips to the rounded outline so the square corners of a selected end segment don't show
      // outside it; save and restore limit the clip to this fill.
      canvas.clipRoundedRect(b, 6);
      canvas.fillRect(seg, bar ? Color::rgb(0.2, 0.28, 0.4) : Color::rgb(0.2, 0.47, 0.9));
      canvas.restore();
    }
    if (i > 0) canvas.drawLine({seg.x(), b.y()}, {seg.x(), b.maxY()}, 1, Color::white(0.5));
    Color tc = (i == selected_ || bar) ? Color::whiteColor() : Color::darkGray();
    canvas.drawText(titles_[static_cast<std::size_t>(i)], Rect(seg.x() + 2, seg.midY() - 8, seg.width() - 4, 18),
                    Font::boldSystem(13), tc, TextAlignment::Center, 1);
  }
  canvas.strokeRoundedRect(b, 6, 1, Color::white(0.45));
}

}  // namespace zuvo::platform::ui
