#pragma once
// A test helper that records notifications as the centre delivers them.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace zuvo::platform {

// Records every post of the given names on a centre while it lives (for tests).
class NotificationRecorder {
public:
  explicit NotificationRecorder(std::vector<std::string> names,
                                NotificationCenter& center = NotificationCenter::defaultCenter());
  ~NotificationRecorder();
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;

  std::vector<Notification> notifications() const;
  std::vector<std::string> names() const;
  size_t count(std::string_view name) const;
  // The latest notification of that name, if any was recorded.
  std::optional<Notification> last(std::string_view name) const;
  void clear();

private:
  NotificationCenter& center_;
  mutable std::mutex mutex_;
  std::vector<Notification> recorded_;
};

}  // namespace zuvo::platform
