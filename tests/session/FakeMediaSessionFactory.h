#pragma once
// Makes FakeMediaSessions for the session manager and keeps their records. Creation can be held
// (the session thread blocks inside the factory) and new sessions can start with a closed
// wind-down gate.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "session/MediaSessionFactory.h"
#include "tests/session/FakeMediaSession.h"

namespace zuvo::testing {

class FakeMediaSessionFactory {
public:
  // The factory to install; it must not outlive this object.
  MediaSessionFactory factory();

  void holdCreation() { creation_.close(); }
  void releaseCreation() { creation_.open(); }
  // Sessions made from now on wait for their wind-down gate before "SESSION_DID_END".
  void holdWindDown(bool hold) { holdWindDown_ = hold; }
  // Opens every gate, so no session thread stays blocked.
  void releaseAll();

  int entered() const { return entered_; }  // factory calls begun
  int created() const;
  int alive() const { return *alive_; }
  // The index-th session made, or nullptr.
  std::shared_ptr<FakeSessionRecord> session(size_t index) const;

private:
  std::unique_ptr<MediaSessionInterface> make(SessionManagerImpl& manager, const MediaSessionParams& params);

  Gate creation_;
  std::atomic<bool> holdWindDown_{false};
  std::atomic<int> entered_{0};
  std::shared_ptr<std::atomic<int>> alive_ = std::make_shared<std::atomic<int>>(0);
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeSessionRecord>> sessions_;
};

}  // namespace zuvo::testing
