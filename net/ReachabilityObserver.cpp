/*
 * Turns reachability notices into a rising count and calls to listeners. The constructor registers
 * with the reachability object, whose notices then reach reachabilityChanged() through the run
 * loop; that raises the count and runs the count listeners. Registration and the listener table
 * have separate locks, and the count is atomic, so it can be read without either.
 */
#include "net/ReachabilityObserver.h"

#include "platform/base/Log.h"

namespace zuvo {

using platform::ReachabilityStatus;

ReachabilityObserver& ReachabilityObserver::instance() {
  static std::mutex creation;
  static ReachabilityObserver* observer = nullptr;
  std::lock_guard l(creation);
  if (!observer) observer = new ReachabilityObserver(platform::Reachability::sharedPtr(), platform::RunLoop::current());
  return *observer;
}

ReachabilityObserver::ReachabilityObserver(std::shared_ptr<platform::Reachability> reach, platform::RunLoop& loop)
    : reach_(std::move(reach)), loop_(loop.shared_from_this()) {
  registerForChange();
}

ReachabilityObserver::~ReachabilityObserver() {
  // The notice callback holds a bare pointer to this object, so it is removed before the members
  // go. The id is taken under the lock, but the removal runs after the lock is released.
  platform::Reachability::ListenerId id;
  {
    std::lock_guard l(mutex_);
    id = listener_;
    listener_ = 0;
  }
  if (id != 0 && reach_) reach_->removeChangeListener(id);
}

void ReachabilityObserver::registerForChange() {
  std::lock_guard l(mutex_);
  // A nonzero id means already registered. After a failed registration it is still 0, so a later
  // call tries again.
  if (listener_ != 0 || !reach_) return;
  listener_ = reach_->addChangeListener(*loop_, [this](ReachabilityStatus status) { reachabilityChanged(status); });
  if (listener_ == 0) platform::logWarning("reachability", "cannot observe network changes");
}

void ReachabilityObserver::reachabilityChanged(ReachabilityStatus status) {
  if (status == ReachabilityStatus::ReachableViaWiFi || status == ReachabilityStatus::ReachableViaWWAN) {
    // fetch_add returns the old value, hence the + 1. The count rises before the listeners run, so
    // a listener that reads networkEvents() sees this change.
    const std::int32_t count = networkEvents_.fetch_add(1, std::memory_order_acq_rel) + 1;
    platform::logInfo("reachability", std::string("network changed: ") + platform::reachabilityStatusName(int(status)) +
                                          " (change " + std::to_string(count) + ")");
    // Holding the lock through the calls makes removeCountListener() wait for a running listener.
    // A listener must therefore not add or remove count listeners itself: the mutex is not
    // recursive.
    std::lock_guard l(countMutex_);
    for (const auto& [id, listener] : countListeners_) listener();
  } else {
    platform::logInfo("reachability", "network changed: Not Reachable");
  }
}

ReachabilityObserver::CountListenerId ReachabilityObserver::addCountListener(std::function<void()> listener) {
  std::lock_guard l(countMutex_);
  const CountListenerId id = nextCountListener_++;
  countListeners_.emplace(id, std::move(listener));
  return id;
}

void ReachabilityObserver::removeCountListener(CountListenerId id) {
  std::lock_guard l(countMutex_);
  countListeners_.erase(id);
}

bool ReachabilityObserver::isOn3g() const {
  return reach_ && reach_->currentStatus() == ReachabilityStatus::ReachableViaWWAN;
}

std::string ReachabilityObserver::status2String(int status) { return platform::reachabilityStatusName(status); }

}  // namespace zuvo
