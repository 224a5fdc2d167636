/*
 * Hands out a callable that runs make(), which counts the call, waits at the creation gate, then
 * builds a record and its session. The records are shared, so tests can read them after the
 * sessions are gone.
 */
#include "tests/session/FakeMediaSessionFactory.h"

namespace zuvo::testing {

MediaSessionFactory FakeMediaSessionFactory::factory() {
  return [this](SessionManagerImpl& manager, const MediaSessionParams& params) { return make(manager, params); };
}

void FakeMediaSessionFactory::releaseAll() {
  // Cleared before creation is released, so a make() held at that gate then starts its session
  // with an open wind-down gate.
  holdWindDown_ = false;
  creation_.open();
  std::lock_guard l(mutex_);
  for (auto& s : sessions_) s->windDown.open();
}

int FakeMediaSessionFactory::created() const {
  std::lock_guard l(mutex_);
  return static_cast<int>(sessions_.size());
}

std::shared_ptr<FakeSessionRecord> FakeMediaSessionFactory::session(size_t index) const {
  std::lock_guard l(mutex_);
  return index < sessions_.size() ? sessions_[index] : nullptr;
}

std::unique_ptr<MediaSessionInterface> FakeMediaSessionFactory::make(SessionManagerImpl& manager,
                                                                     const MediaSessionParams& params) {
  ++entered_;
  creation_.wait();
  auto record = std::make_shared<FakeSessionRecord>();
  record->params = params;
  // Read before the constructor below raises the count, so the new session does not count itself.
  record->aliveAtCreation = *alive_;
  if (holdWindDown_) record->windDown.close();
  auto session = std::make_unique<FakeMediaSession>(manager, record, alive_);
  std::lock_guard l(mutex_);
  sessions_.push_back(std::move(record));
  return session;
}

}  // namespace zuvo::testing
