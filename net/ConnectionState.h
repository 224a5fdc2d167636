#pragma once
// The connected and registered flags of the control channel, tied to one connection attempt each.
//
// Every attempt gets a new generation and becomes the current one; "connected" and "registered" are
// true only for the current attempt. A cycle that was replaced (its thread restarted while it still
// waited) therefore cannot set, clear or read the flags of the connection that replaced it. Readers
// take no lock; the writers serialise on a small mutex.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zuvo {

class ConnectionState {
public:
  using Generation = std::uint64_t;

  // A new attempt: the current generation from now on, neither connected nor registered.
  Generation beginAttempt();
  Generation current() const { return current_.load(std::memory_order_acquire); }
  bool isCurrent(Generation generation) const { return generation != 0 && generation == current(); }

  // Sets "connected" for this attempt; false when it is no longer the current one.
  bool markConnected(Generation generation);
  // Clears "connected" when this attempt holds it.
  void clearConnected(Generation generation);
  // Clears "connected" whichever attempt holds it (a drop from outside the cycle: the client's own
  // choice, remembered for that attempt).
  void clearConnected();
  // This attempt's connection was dropped from outside the cycle.
  bool wasDropped(Generation generation) const;
  bool isConnected() const;
  bool isConnected(Generation generation) const;

  // A registration answer arrived on this attempt's connection, at the monotonic time `at`.
  void markRegistered(Generation generation, double at);
  bool isRegistered() const;
  // This attempt's connection was answered its registration (whether or not it is still current).
  bool wasRegistered(Generation generation) const;
  // When this attempt's registration was answered (monotonic time); 0 when it was not.
  double registeredAt(Generation generation) const;

  // Called (outside the lock, on the thread that made the change) after "connected" was cleared or a
  // new attempt began, so whoever waits on the connection can look again. Set once, before use.
  void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
  void changed() const {
    if (listener_) listener_();
  }

  std::function<void()> listener_;
  mutable std::mutex writeMutex_;
  std::atomic<Generation> current_{0};
  std::atomic<Generation> connected_{0};
  std::atomic<Generation> registered_{0};
  std::atomic<Generation> dropped_{0};
  double registeredAt_ = 0;  // of registered_; guarded by writeMutex_
  Generation next_ = 0;      // guarded by writeMutex_
};

}  // namespace zuvo
