#include "tests/session/MediaSessionDriver.h"

#include <chrono>
#include <thread>

#include "platform/runloop/RunLoop.h"

namespace zuvo::testing {

namespace {

// Polls of 100 us: a wait gives up after 3 real seconds.
constexpr int kPolls = 30000;
// A probe waiting for its receive time-out gets the clock moved after this many quiet polls.
constexpr int kProbeQuietPolls = 50;

void pause() { std::this_thread::sleep_for(std::chrono::microseconds(100)); }

// Hands the manager a session while the driver keeps it too.
class SharedSession final : public MediaSessionInterface {
public:
  explicit SharedSession(std::shared_ptr<MediaSession> session) : session_(std::move(session)) {}
  void runMediaSession() override { session_->runMediaSession(); }
  void deactivate() override { session_->deactivate(); }
  void reopenMediaSocket() override { session_->reopenMediaSocket(); }

private:
  std::shared_ptr<MediaSession> session_;
};

}  // namespace

MediaSessionFactory MediaSessionDriver::factory() {
  return
      [this](SessionManagerImpl& manager, const MediaSessionParams& params) -> std::unique_ptr<MediaSessionInterface> {
        auto session = std::make_shared<MediaSession>(manager, params);
        {
          std::lock_guard l(mutex_);
          session_ = session;
          ++made_;
        }
        return std::make_unique<SharedSession>(std::move(session));
      };
}

std::shared_ptr<MediaSession> MediaSessionDriver::session() const {
  std::lock_guard l(mutex_);
  return session_;
}

bool MediaSessionDriver::waitForRun() {
  for (int i = 0; i < kPolls; ++i) {
    std::shared_ptr<MediaSession> s;
    {
      std::lock_guard l(mutex_);
      if (made_ > taken_) s = session_;
    }
    if (s && (s->runLoop() || s->hasEnded())) {
      {
        std::lock_guard l(mutex_);
        taken_ = made_;
      }
      // Up to its first slice the run does not wait, so the clock stands still meanwhile.
      nextSlice_ = 1;
      if (!s->hasEnded()) waitInSlice(1);
      runStartedAt_ = clock_.monotonic();
      return true;
    }
    pause();
  }
  return false;
}

bool MediaSessionDriver::waitInSlice(std::uint64_t slice) {
  auto s = session();
  if (!s) return false;
  int quietPolls = 0;
  for (int i = 0; i < kPolls;) {
    if (s->hasEnded()) return false;
    auto loop = s->runLoop();
    if (!loop) return false;
    // Two markers: the first runs inside a slice and notes which; the second runs a turn later,
    // when whatever the first turn found due has been served.
    auto seen = std::make_shared<std::atomic<std::int64_t>>(-1);
    auto done = std::make_shared<std::atomic<bool>>(false);
    loop->perform([s, seen, done] {
      seen->store(static_cast<std::int64_t>(s->slicesBegun()));
      platform::RunLoop::current().perform([done] { done->store(true); });
    });
    while (!done->load() && i < kPolls) {
      if (s->hasEnded()) return false;
      if (s->isProbing() && ++quietPolls >= kProbeQuietPolls) {
        // The thread waits in its probe's receive, outside its loop: let that time-out pass.
        clock_.advance(MediaSession::kProbeTimeoutSeconds);
        quietPolls = 0;
      }
      pause();
      ++i;
    }
    if (!done->load()) return false;
    const auto at = static_cast<std::uint64_t>(seen->load());
    if (at == slice) return true;
    if (at > slice) return false;  // out of step
    // The marker caught the end of the previous slice: try again.
  }
  return false;
}

bool MediaSessionDriver::advanceSlices(int slices) {
  for (int i = 0; i < slices; ++i) {
    if (!waitInSlice(nextSlice_)) return false;
    clock_.advance(MediaSession::kSliceSeconds);
    ++nextSlice_;
  }
  return true;
}

bool MediaSessionDriver::step(int slices) {
  if (!advanceSlices(slices)) return false;
  waitInSlice(nextSlice_);  // the run may have ended meanwhile; that is fine
  return true;
}

bool MediaSessionDriver::stepUntil(const std::function<bool()>& pred, int maxSlices) {
  for (int i = 0; i < maxSlices; ++i) {
    if (pred()) return true;
    if (!step(1)) return pred();
  }
  return pred();
}

bool MediaSessionDriver::runToEnd(int maxSlices) {
  auto s = session();
  if (!s) return true;
  return stepUntil([&] { return s->hasEnded(); }, maxSlices);
}

}  // namespace zuvo::testing
