/*
 * Holds a network status set by hand and reports it to listeners on their own run loops. setStatus
 * stores the value and queues one call per listener; removeChangeListener waits for a call in
 * progress on another thread, and the listener is not called again afterwards. mutex_ guards the
 * status and the map, and is released before listeners run.
 */
#include "platform/net/FakeReachability.h"

#include <vector>

namespace zuvo::platform {

struct FakeReachability::Listener {
  // Recursive so that a listener may remove itself from inside its own call. Taken before `mutex`.
  std::recursive_mutex deliveryMutex;  // held while the listener runs
  std::mutex mutex;
  bool active = true;
  std::shared_ptr<RunLoop> loop;
  ChangeListener fn;
};

FakeReachability::FakeReachability(ReachabilityStatus initial) : status_(initial) {}

FakeReachability::~FakeReachability() {
  std::vector<ListenerId> ids;
  {
    std::lock_guard l(mutex_);
    // The ids are copied first because removeChangeListener takes mutex_ itself and erases from
    // this map.
    for (const auto& [id, _] : listeners_) ids.push_back(id);
  }
  for (ListenerId id : ids) removeChangeListener(id);
}

ReachabilityStatus FakeReachability::currentStatus() const {
  std::lock_guard l(mutex_);
  return status_;
}

Reachability::ListenerId FakeReachability::addChangeListener(RunLoop& loop, ChangeListener fn) {
  auto listener = std::make_shared<Listener>();
  try {
    listener->loop = loop.shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    // The loop is not owned by a shared_ptr, so nothing is registered.
    return 0;
  }
  listener->fn = std::move(fn);
  std::lock_guard l(mutex_);
  const ListenerId id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void FakeReachability::removeChangeListener(ListenerId id) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard l(mutex_);
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    listener = std::move(it->second);
    listeners_.erase(it);
  }
  std::lock_guard delivery(listener->deliveryMutex);
  // Declared before the lock below, so the callable and its captures are destroyed after `mutex`
  // is released.
  ChangeListener dropped;
  std::lock_guard l(listener->mutex);
  listener->active = false;
  dropped = std::move(listener->fn);
}

void FakeReachability::setStatus(ReachabilityStatus status, bool notify) {
  std::vector<std::shared_ptr<Listener>> targets;
  {
    std::lock_guard l(mutex_);
    status_ = status;
    if (!notify) return;
    for (const auto& [_, listener] : listeners_) targets.push_back(listener);
  }
  for (const auto& listener : targets) {
    // Weak, so a queued call does not keep a removed listener alive. It delivers the status of
    // this setStatus, even if a later one has replaced it.
    std::weak_ptr<Listener> weak = listener;
    listener->loop->perform([weak, status] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard delivery(self->deliveryMutex);
      ChangeListener fn;
      {
        std::lock_guard l(self->mutex);
        if (!self->active) return;
        fn = self->fn;
      }
      if (fn) fn(status);
    });
  }
}

std::size_t FakeReachability::listenerCount() const {
  std::lock_guard l(mutex_);
  return listeners_.size();
}

ScopedFakeReachability::ScopedFakeReachability(ReachabilityStatus initial)
    : fake_(std::make_shared<FakeReachability>(initial)), previous_(Reachability::setShared(fake_)) {}

ScopedFakeReachability::~ScopedFakeReachability() { Reachability::setShared(previous_); }

}  // namespace zuvo::platform
