#pragma once
// The process-wide push-to-talk state and the starting and ending of sessions. One detached session
// thread per session makes the media session, runs it and frees it. A new session's thread first
// waits for the previous session's thread to end, and at least one second after retiring it.
//
// Every start gets a generation. A stop or an end cancels the current generation, and a session
// thread whose generation was cancelled before its session was installed never runs it; an ending
// thread clears the flags only while its own generation is still the current one.
//
// The flags are atomics, read without a lock. Everything else shared (message, session id,
// destinations, host, port, the session slot, the generations) is guarded by one lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "session/MediaSessionFactory.h"
#include "session/MediaSessionInterface.h"

namespace zuvo {

namespace platform {
class Thread;
}

// The message before any server discovery has set one.
inline constexpr std::string_view kUninitializedMessage = "uninitialized";

class SessionManagerImpl {
public:
  using Destinations = std::shared_ptr<const std::vector<std::string>>;

  // The process's state object: made on first use, never destroyed.
  static SessionManagerImpl& instance();

  explicit SessionManagerImpl(MediaSessionFactory factory = defaultMediaSessionFactory());
  // Stops the session and waits for the session threads (only test instances are destroyed).
  ~SessionManagerImpl();
  SessionManagerImpl(const SessionManagerImpl&) = delete;
  SessionManagerImpl& operator=(const SessionManagerImpl&) = delete;

  // Replaces the factory used by later starts; returns the previous one.
  MediaSessionFactory setMediaSessionFactory(MediaSessionFactory factory);

  void setAllowSessionImpl(bool allowSession);
  bool getAllowSessionImpl() const;
  void setMessageImpl(std::string_view message);
  // A copy of the message; the localized "Registration in progress" while it is the marker.
  std::string getMessageImpl() const;

  void setButtonDownImpl(bool buttonDown);
  bool buttonDown() const;
  void setRestartPlayer(bool restartPlayer);
  bool restartPlayer() const;

  bool isInSessionImpl() const;
  bool isUserInitiatedImpl() const;
  std::int32_t sessionId() const;
  // The destinations of the last start (also of a start ignored because a session runs).
  Destinations destinations() const;
  std::string sessionHost() const;
  std::int32_t sessionPort() const;

  // Replaces the destinations; when no session is current, records the start and spawns its thread.
  void startSessionImpl(std::int32_t sessionId, std::string host, std::int32_t port, bool userDidInitiateSession,
                        std::vector<std::string> destinations);
  // Ends the current session when `sessionId` is its id; otherwise nothing.
  void endSessionById(std::int32_t sessionId);
  // Ends the current session, whatever its id. Returns at once; the thread winds down.
  void stopSessionImpl();
  // Ends the session of that start only: nothing when a newer start has replaced it.
  void stopSessionGeneration(std::uint64_t generation);
  // Makes the running session re-open its media socket; nothing without one.
  void reopenSessionSocket();

  // True while the last spawned session thread has not ended.
  bool isSessionThreadAlive() const;
  // Waits up to `seconds` of clock time for the last spawned session thread (and so every earlier
  // one) to end; true when none runs.
  bool waitForSessionThreadEnd(double seconds) const;

  // For the exit path: later starts are refused, the current session is stopped, and the call waits
  // up to `seconds` of clock time for every session thread to end (talk-end tail included), so the
  // codec, the sounds and the voice notes can be destroyed after it. True when none runs any more.
  bool stopSessionsAndWait(double seconds);

private:
  struct Start {
    MediaSessionParams params;
    std::shared_ptr<platform::Thread> previousThread;  // the thread to wait for, or null
  };

  void spawnThread(Start start);  // lock held
  void sessionThreadMain(const Start& start);
  // Retires a leftover session and waits for the previous thread and the gap after it.
  void retirePrevious(const Start& start);
  // Deactivates the slot's session and clears the flags of the current start (lock held).
  void endCurrentLocked();
  // Clears the flags when `generation` is still the current start (lock held).
  void clearFlagsIfCurrentLocked(std::uint64_t generation);
  bool isCurrentLocked(std::uint64_t generation) const { return activeGeneration_ == generation; }

  // Flags shared between threads, read without a lock.
  std::atomic<bool> buttonDown_{false};
  std::atomic<bool> restartPlayer_{false};
  std::atomic<bool> inSession_{false};
  std::atomic<bool> allowSession_{false};
  std::atomic<bool> userDidInitiateSession_{false};

  mutable std::mutex mutex_;
  std::condition_variable generationChanged_;
  std::string userMessage_{kUninitializedMessage};
  std::int32_t sessionId_ = 0;
  Destinations destinations_;
  std::string sessionHost_;
  std::int32_t sessionPort_ = 0;
  MediaSessionFactory factory_;

  std::unique_ptr<MediaSessionInterface> currentMediaSession_;
  std::uint64_t slotGeneration_ = 0;    // the start whose session is in the slot
  std::uint64_t lastGeneration_ = 0;    // counts starts
  std::uint64_t activeGeneration_ = 0;  // the current start; 0 when none
  std::shared_ptr<platform::Thread> lastThread_;
  bool closed_ = false;  // stopSessionsAndWait() ran: no start spawns a thread any more
};

}  // namespace zuvo
