/*
 * Creates bar items, works out their titles and runs their actions. The factories fill the fields
 * directly, as a new item has no host yet; the setters in this file go through changed(), which
 * asks the hosting bar for a new layout.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

std::shared_ptr<BarButtonItem> BarButtonItem::system(SystemItem kind, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->system_ = kind;
  // Every kind other than Done gets the bordered style, the spaces included.
  item->style_ = kind == SystemItem::Done ? BarButtonStyle::Done : BarButtonStyle::Bordered;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::titled(std::string title, BarButtonStyle style, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
  auto item = system(SystemItem::FixedSpace);
  item->width_ = width;
  return item;
}

std::string BarButtonItem::displayTitle() const {
  // A title that was set wins over the system kind, and setting it back to empty brings the kind's
  // own text back.
  if (!title_.empty() || !system_) return title_;
  switch (*system_) {
    case SystemItem::Done: return "Done";
    case SystemItem::Cancel: return "Cancel";
    case SystemItem::Edit: return "Edit";
    case SystemItem::Save: return "Save";
    case SystemItem::Add: return "+";
    case SystemItem::Compose: return "\u270E";
    case SystemItem::Reply: return "\u21B6";
    case SystemItem::Action: return "\u21E7";
    case SystemItem::Refresh: return "\u21BB";
    case SystemItem::Stop: return "\u2715";
    case SystemItem::Trash: return "\u2716";
    case SystemItem::Camera: return "\u25C9";
    case SystemItem::FlexibleSpace:
    case SystemItem::FixedSpace: return {};
  }
  return {};
}

void BarButtonItem::changed() {
  // The host is held weakly, so an item may outlive its bar; then only the general change mark is
  // made.
  if (auto h = host_.lock()) h->setNeedsLayout();
  View::markChanged();
}

void BarButtonItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}
void BarButtonItem::setStyle(BarButtonStyle style) {
  style_ = style;
  changed();
}
void BarButtonItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}
void BarButtonItem::setWidth(double width) {
  width_ = width;
  changed();
}
void BarButtonItem::setCustomView(std::shared_ptr<View> view) {
  customView_ = std::move(view);
  changed();
}

bool BarButtonItem::trigger() {
  if (!enabled_ || !action_) return false;
  // The action may drop the last other reference to this item or replace its own action_, so both
  // the item and a copy of the function are held during the call. The item must be owned by a
  // shared_ptr.
  auto keep = shared_from_this();
  auto action = action_;
  action(*this);
  // True means an action was run, even if it came from setTarget() and its target no longer
  // exists.
  return true;
}

}  // namespace zuvo::platform::ui
