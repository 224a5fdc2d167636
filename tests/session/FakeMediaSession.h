#pragma once
// A media session for the session manager's tests: its run posts "SESSION_DID_START", blocks until
// it is deactivated (watching the talk button meanwhile), waits for its wind-down gate and posts
// "SESSION_DID_END". What happened to it stays in its record after it is freed.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "session/MediaSessionFactory.h"
#include "session/MediaSessionInterface.h"

namespace zuvo::testing {

// A latch that can be closed again; wait() gives up after 10 real seconds so a test cannot hang.
class Gate {
public:
  explicit Gate(bool open = true) : open_(open) {}
  void open();
  void close();
  bool wait();

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_;
};

struct FakeSessionRecord {
  MediaSessionParams params;
  int aliveAtCreation = 0;  // fake sessions not yet freed when this one was made
  std::atomic<bool> active{true};
  std::atomic<int> deactivateCalls{0};
  std::atomic<int> reopenCalls{0};
  std::atomic<bool> runStarted{false};
  std::atomic<bool> runEnded{false};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> sawButtonDown{false};
  std::atomic<bool> sawButtonUpAfterDown{false};
  // Written before runStarted / destroyed are set.
  std::thread::id runThread;
  std::thread::id destroyThread;
  Gate windDown;
};

class FakeMediaSession final : public MediaSessionInterface {
public:
  FakeMediaSession(SessionManagerImpl& manager, std::shared_ptr<FakeSessionRecord> record,
                   std::shared_ptr<std::atomic<int>> alive);
  ~FakeMediaSession() override;

  void runMediaSession() override;
  void deactivate() override;
  void reopenMediaSocket() override;

private:
  SessionManagerImpl& manager_;
  std::shared_ptr<FakeSessionRecord> record_;
  std::shared_ptr<std::atomic<int>> alive_;
};

}  // namespace zuvo::testing
