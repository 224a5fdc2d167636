/*
 * Stands in for a media session whose run blocks its calling thread and polls atomics in a shared
 * record. deactivate() clears the active flag from another thread, the run then waits for the
 * wind-down gate and posts its end, and the record keeps the outcome for the test.
 */
#include "tests/session/FakeMediaSession.h"

#include <chrono>
#include <string>
#include <utility>

#include "platform/base/Value.h"
#include "platform/foundation/NotificationCenter.h"
#include "session/SessionManagerImpl.h"

namespace zuvo::testing {

void Gate::open() {
  {
    // Changing the flag under the mutex keeps a waiter from missing the wake-up between its check
    // and its sleep.
    std::lock_guard l(mutex_);
    open_ = true;
  }
  cv_.notify_all();
}

void Gate::close() {
  std::lock_guard l(mutex_);
  open_ = false;
}

bool Gate::wait() {
  std::unique_lock l(mutex_);
  // Returns at once when the gate is open, and false if it is still closed at the time-out.
  return cv_.wait_for(l, std::chrono::seconds(10), [&] { return open_; });
}

FakeMediaSession::FakeMediaSession(SessionManagerImpl& manager, std::shared_ptr<FakeSessionRecord> record,
                                   std::shared_ptr<std::atomic<int>> alive)
    : manager_(manager), record_(std::move(record)), alive_(std::move(alive)) {
  ++*alive_;
}

FakeMediaSession::~FakeMediaSession() {
  --*alive_;
  // The thread id is a plain field, so it must be written before the atomic flag that tells a
  // reader it is ready.
  record_->destroyThread = std::this_thread::get_id();
  record_->destroyed = true;
}

void FakeMediaSession::runMediaSession() {
  record_->runThread = std::this_thread::get_id();
  record_->runStarted = true;
  // A session deactivated before its run starts returns here and posts neither notification.
  if (!record_->active) {
    record_->runEnded = true;
    return;
  }
  platform::ValueArray destinations;
  for (const auto& number : *record_->params.destinations) destinations.emplace_back(number);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post("SESSION_DID_START", nullptr, {{"PTTDestinationsKey", platform::Value(std::move(destinations))}});
  // Bounded: a session nobody ends stops by itself after 20 s.
  for (int i = 0; i < 20000 && record_->active; ++i) {
    if (manager_.buttonDown()) {
      record_->sawButtonDown = true;
    } else if (record_->sawButtonDown) {
      // Set only once a press has been seen, so a button that was never down does not count as
      // released.
      record_->sawButtonUpAfterDown = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The result is ignored, so the end is posted even when the gate times out.
  record_->windDown.wait();
  center.post("SESSION_DID_END");
  record_->runEnded = true;
}

void FakeMediaSession::deactivate() {
  ++record_->deactivateCalls;
  record_->active = false;
}

void FakeMediaSession::reopenMediaSocket() { ++record_->reopenCalls; }

}  // namespace zuvo::testing
