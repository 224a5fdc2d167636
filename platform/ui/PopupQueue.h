#pragma once
// The queue of alerts and action sheets of an application, front first.

#include <memory>
#include <vector>

namespace zuvo::platform::ui {

class Popup;

class PopupQueue {
public:
  ~PopupQueue();

  void enqueue(std::shared_ptr<Popup> popup);
  // Takes the popup out (shown or waiting) and shows the next.
  void remove(const Popup* popup);
  Popup* front() const { return queue_.empty() ? nullptr : queue_.front().get(); }
  std::vector<std::shared_ptr<Popup>> all() const { return queue_; }
  std::size_t size() const { return queue_.size(); }
  bool empty() const { return queue_.empty(); }
  void clear();
  // Puts the front popup into the key window (after the key window changes).
  void showFront();

private:
  std::vector<std::shared_ptr<Popup>> queue_;
};

}  // namespace zuvo::platform::ui
