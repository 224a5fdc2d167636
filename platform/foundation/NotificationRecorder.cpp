/*
 * Registers one callback per name on the given centre and appends a copy of each delivered
 * notification to a list. Deliveries come on the posting threads, so the list is guarded by a
 * mutex and the queries return copies.
 */
#include "platform/foundation/NotificationRecorder.h"

namespace zuvo::platform {

NotificationRecorder::NotificationRecorder(std::vector<std::string> names, NotificationCenter& center)
    : center_(center) {
  // A name given twice is registered twice, so one post of it is recorded two times.
  for (auto& name : names) {
    center_.addObserver(this, name, nullptr, [this](const Notification& n) {
      std::lock_guard lock(mutex_);
      recorded_.push_back(n);
    });
  }
}

// Runs before the members are destroyed, and waits for deliveries on other threads that still use
// the mutex and the list.
NotificationRecorder::~NotificationRecorder() { center_.removeObserver(static_cast<const void*>(this)); }

std::vector<Notification> NotificationRecorder::notifications() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

std::vector<std::string> NotificationRecorder::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(recorded_.size());
  for (auto& n : recorded_) out.push_back(n.name);
  return out;
}

size_t NotificationRecorder::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (auto& r : recorded_) n += (r.name == name);
  return n;
}

std::optional<Notification> NotificationRecorder::last(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (auto it = recorded_.rbegin(); it != recorded_.rend(); ++it) {
    if (it->name == name) return *it;
  }
  return std::nullopt;
}

// Empties the list only; the registrations stay and recording goes on.
void NotificationRecorder::clear() {
  std::lock_guard lock(mutex_);
  recorded_.clear();
}

}  // namespace zuvo::platform
