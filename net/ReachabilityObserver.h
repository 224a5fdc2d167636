#pragma once
// Counts the network's changes into a reachable state. Any change of the count drops a served
// control connection within a second and ends the control thread's sleeps.
//
// The change notices arrive on the run loop of the thread that made the observer; the application
// makes the process-wide one on the main thread before the control thread starts, so the count moves
// at any time. Tests make their own over a fake reachability.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/Reachability.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {

class ReachabilityObserver {
public:
  // The process-wide observer over the process-wide reachability, its notices on the first caller's
  // run loop. Made once, under a lock; never destroyed.
  static ReachabilityObserver& instance();

  ReachabilityObserver(std::shared_ptr<platform::Reachability> reach, platform::RunLoop& loop);
  ~ReachabilityObserver();
  ReachabilityObserver(const ReachabilityObserver&) = delete;
  ReachabilityObserver& operator=(const ReachabilityObserver&) = delete;

  // Starts observing the change notices (done by the constructor; later calls change nothing).
  void registerForChange();
  // One change notice: a change into Wi-Fi or cellular is counted, one into "not reachable" is not.
  void reachabilityChanged(platform::ReachabilityStatus status);

  // Called (on the notifier's thread) after every counted change, so waiters need not poll the count.
  // Once removeCountListener() returns, the listener is not running and never runs again.
  using CountListenerId = std::uint64_t;
  CountListenerId addCountListener(std::function<void()> listener);
  void removeCountListener(CountListenerId id);

  bool isOn3g() const;
  std::int32_t networkEvents() const { return networkEvents_.load(std::memory_order_acquire); }
  static std::string status2String(int status);

private:
  const std::shared_ptr<platform::Reachability> reach_;
  const std::shared_ptr<platform::RunLoop> loop_;
  std::mutex mutex_;
  platform::Reachability::ListenerId listener_ = 0;  // guarded by mutex_
  std::atomic<std::int32_t> networkEvents_{0};
  std::mutex countMutex_;  // held while listeners run
  std::map<CountListenerId, std::function<void()>> countListeners_;
  CountListenerId nextCountListener_ = 1;
};

}  // namespace zuvo
