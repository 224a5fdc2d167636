/*
 * Keeps popups in order of arrival and makes the key window's popup layer show just the first.
 * Adding or removing one ends in showFront(), which brings the layer in line with the queue. The
 * queued_ flag of a popup is kept in step with its place here, and stops it from being queued
 * twice.
 */
#include "platform/ui/PopupQueue.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Popup.h"
#include "platform/ui/Window.h"

namespace zuvo::platform::ui {

PopupQueue::~PopupQueue() { clear(); }

void PopupQueue::enqueue(std::shared_ptr<Popup> popup) {
  if (!popup || popup->queued_) return;
  popup->queued_ = true;
  queue_.push_back(std::move(popup));
  showFront();
}

void PopupQueue::remove(const Popup* popup) {
  auto it = std::find_if(queue_.begin(), queue_.end(), [&](auto& p) { return p.get() == popup; });
  if (it == queue_.end()) return;
  // Holds the popup past the erase, which may drop the last other reference, while its flag and
  // superview are still to be updated.
  auto keep = *it;
  queue_.erase(it);
  keep->queued_ = false;
  keep->removeFromSuperview();
  showFront();
}

void PopupQueue::clear() {
  // The queue is emptied before any view is removed, so code run by a removal finds no popups
  // left. Unlike remove(), this brings up no next one.
  auto all = std::move(queue_);
  queue_.clear();
  for (auto& p : all) {
    p->queued_ = false;
    p->removeFromSuperview();
  }
}

void PopupQueue::showFront() {
  if (!Application::hasCurrent()) return;
  Window* w = Application::shared().keyWindow();
  // Without a key window the popup just stays queued until a later showFront().
  if (!w) return;
  View& layer = w->popupLayer();
  // Iterates over a copy, since removing a view changes the layer's own list.
  for (auto& s : std::vector<std::shared_ptr<View>>(layer.subviews())) {
    if (queue_.empty() || s.get() != queue_.front().get()) s->removeFromSuperview();
  }
  if (!queue_.empty()) {
    auto& p = queue_.front();
    p->layoutInWindow(w->bounds());
    if (p->superview() != &layer) layer.addSubview(p);
  }
  layer.setHidden(queue_.empty());
}

bool Popup::isVisible() const {
  return queued_ && Application::hasCurrent() && Application::shared().popups().front() == this;
}

void Popup::enqueue() {
  auto self = std::static_pointer_cast<Popup>(shared_from_this());
  Application::shared().popups().enqueue(self);
}

void Popup::dequeue() {
  if (Application::hasCurrent()) Application::shared().popups().remove(this);
}

}  // namespace zuvo::platform::ui
