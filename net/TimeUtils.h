#pragma once
// The control thread's sleeps: whole seconds of wall-clock time in one-second steps, each step a
// sign of life, ending early when the network changes (and, for the background sleep, when the
// application is in the foreground). Every wait goes through Clock, so tests step it manually.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace zuvo {

class ReachabilityObserver;

class TimeUtils {
public:
  // `markAlive` is called at every step.
  TimeUtils(const ReachabilityObserver& observer, std::function<void()> markAlive);

  // Sleeps until `seconds` of wall-clock time have passed since the call (0 or less: at once),
  // stopping after a step in which the network changed.
  void realTimeSleep(int seconds);
  // As realTimeSleep(), and also stopping after a step while the foreground flag is set (so it
  // sleeps at least one step).
  void bgSleep(int seconds);
  // As realTimeSleep(), and also stopping after a step in which the application came to the
  // foreground (a wait that must keep its length while the application stays in the foreground).
  void backoffSleep(int seconds);
  // Blocks the thread for `seconds` without running its run loop.
  void sleepNoRunLoop(int seconds);

  // Ends every sleep at once, now and later (shutdown).
  void interrupt();
  bool interrupted() const;

  // The current time as "HH:mm:ss zzz" in Pacific time, for diagnostics.
  static std::string currentTimeString();

private:
  enum class Foreground { Ignored, EndsWhileSet, EndsOnArrival };
  void sleep(int seconds, Foreground foreground);

  const ReachabilityObserver& observer_;
  const std::function<void()> markAlive_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool interrupted_ = false;
};

}  // namespace zuvo
