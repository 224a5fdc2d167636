#pragma once
// The run loop behind RunLoop: a FIFO of performed work, timers ordered by fire time and fd sources,
// served in turns. The loop waits in epoll; other threads and a manual clock's advance() wake it
// through an eventfd. There is one epoll set per run mode (Default, Tracking, and one with every
// source for a Common run), so a run never spins on a ready fd it does not serve.
//
// Every callback runs without the loop's mutex held, so callbacks may add, remove, invalidate,
// perform and run nested.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace zuvo::platform {

class Clock;
class EventFdWaker;
class RunLoopTimer;
class RunLoopFdSource;

class RunLoopImpl final : public RunLoop {
public:
  // A loop owned by the thread with kernel thread id `ownerTid`.
  explicit RunLoopImpl(pid_t ownerTid);
  ~RunLoopImpl() override;
  RunLoopImpl(const RunLoopImpl&) = delete;
  RunLoopImpl& operator=(const RunLoopImpl&) = delete;

  RunResult runFor(double seconds, RunLoopMode mode) override;
  int runUntilIdle(RunLoopMode mode, int maxTurns) override;
  void stop() override;
  bool isRunning() const override;
  bool isCurrent() const override;
  void perform(std::function<void()> fn) override;
  void performAndWait(std::function<void()> fn) override;
  std::shared_ptr<Timer> addTimer(double interval, bool repeats, std::function<void(Timer&)> fn,
                                  RunLoopMode mode) override;
  std::shared_ptr<FdSource> addFdSource(int fd, unsigned events, std::function<void(unsigned)> fn,
                                        RunLoopMode mode) override;
  std::optional<double> nextTimerTime() const override;

  // Called when the owning thread ends: drops every queued item, timer and source (which breaks
  // reference cycles through their callbacks) and refuses later work. Waiters in performAndWait
  // are released.
  void shutdown();

  // For RunLoopTimer and RunLoopFdSource.
  void invalidateTimer(RunLoopTimer& timer);
  void removeSource(RunLoopFdSource& source);
  void setSourceEvents(RunLoopFdSource& source, unsigned events);

private:
  struct RunRecord {
    explicit RunRecord(RunLoopMode m) : mode(m) {}
    const RunLoopMode mode;
    std::atomic<bool> stopped{false};
  };
  struct Perform {
    std::uint64_t seq;
    std::function<void()> fn;
  };
  // All sources on one fd share one epoll registration per set (epoll refuses an fd twice).
  struct FdEntry {
    std::uint64_t id = 0;
    int fd = -1;
    std::vector<std::shared_ptr<RunLoopFdSource>> sources;
    // The epoll event mask registered in each set, -1 when not registered there.
    int registered[3] = {-1, -1, -1};
    // Being dispatched by an outer run; a nested run leaves it alone (suspended) until then.
    bool busy = false;
    bool suspended = false;
  };
  using TimerKey = std::pair<double, std::uint64_t>;
  class RunScope;

  int turn(RunRecord& run, Clock& clock, std::optional<double> waitDeadline);
  int runPerforms(RunRecord& run);
  int runTimers(RunRecord& run, Clock& clock);
  int pollFds(RunRecord& run, int timeoutMillis);
  int dispatchFdEntry(RunRecord& run, std::uint64_t id, unsigned ready);
  // mutex_ held. `force` re-issues the registration even when the mask is unchanged (the fd may
  // have been closed and its number reused). Returns false when the fd cannot be watched.
  bool updateRegistrationLocked(FdEntry& entry, bool force);
  std::optional<double> nextServedTimerLocked(RunLoopMode mode) const;
  bool enqueue(std::function<void()> fn);
  void wakeFromOtherThread();
  std::shared_ptr<RunLoopImpl> self();

  const pid_t ownerTid_;
  const std::shared_ptr<EventFdWaker> waker_;
  int epollFds_[3] = {-1, -1, -1};

  mutable std::mutex mutex_;
  bool dead_ = false;
  std::vector<RunRecord*> runs_;
  std::deque<Perform> performs_;
  std::uint64_t nextPerformSeq_ = 0;
  std::map<TimerKey, std::shared_ptr<RunLoopTimer>> timers_;
  std::uint64_t nextTimerSeq_ = 0;
  std::unordered_map<int, std::shared_ptr<FdEntry>> entriesByFd_;
  std::unordered_map<std::uint64_t, std::shared_ptr<FdEntry>> entriesById_;
  std::uint64_t nextEntryId_ = 1;  // 0 marks the waker in epoll data
};

}  // namespace zuvo::platform
