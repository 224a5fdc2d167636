#pragma once
// A reachability that tests drive: setStatus() changes the status and posts a change notice to
// every listener's run loop (also when the status stays the same: a switch between two networks
// of one kind is a change too).

#include "platform/net/Reachability.h"

#include <map>
#include <mutex>

namespace zuvo::platform {

class FakeReachability final : public Reachability {
public:
  explicit FakeReachability(ReachabilityStatus initial = ReachabilityStatus::ReachableViaWiFi);
  ~FakeReachability() override;

  ReachabilityStatus currentStatus() const override;
  ListenerId addChangeListener(RunLoop& loop, ChangeListener listener) override;
  void removeChangeListener(ListenerId id) override;

  void setStatus(ReachabilityStatus status, bool notify = true);
  std::size_t listenerCount() const;

private:
  struct Listener;

  mutable std::mutex mutex_;
  ReachabilityStatus status_;
  std::map<ListenerId, std::shared_ptr<Listener>> listeners_;
  ListenerId nextId_ = 1;
};

// Installs a FakeReachability as the process-wide instance for a scope and puts the previous one
// back after.
class ScopedFakeReachability {
public:
  explicit ScopedFakeReachability(ReachabilityStatus initial = ReachabilityStatus::ReachableViaWiFi);
  ~ScopedFakeReachability();
  ScopedFakeReachability(const ScopedFakeReachability&) = delete;
  ScopedFakeReachability& operator=(const ScopedFakeReachability&) = delete;

  FakeReachability& operator*() const { return *fake_; }
  FakeReachability* operator->() const { return fake_.get(); }
  std::shared_ptr<FakeReachability> ptr() const { return fake_; }

private:
  std::shared_ptr<FakeReachability> fake_;
  std::shared_ptr<Reachability> previous_;
};

}  // namespace zuvo::platform
