#pragma once
// The process-wide foreground flag: false at start; the application sets it true when it becomes
// active and false when it resigns. The background sleeps of the control thread end early while it
// is set.

#include <atomic>

namespace zuvo {

class UiState {
public:
  static bool isFg() { return foreground().load(std::memory_order_acquire); }
  static void setIsFg(bool foregroundNow) { foreground().store(foregroundNow, std::memory_order_release); }

private:
  static std::atomic<bool>& foreground() {
    static std::atomic<bool> flag{false};
    return flag;
  }
};

}  // namespace zuvo
