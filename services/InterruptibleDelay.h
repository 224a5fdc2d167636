#pragma once
// A delay for a stand-in's request handlers that stop() can cut short, so a "slow" knob never keeps a
// stand-in from stopping. The delay runs on the given clock (a manual clock moves it with advance()).

#include <condition_variable>
#include <mutex>

#include "platform/base/Clock.h"

namespace zuvo::services {

class InterruptibleDelay {
public:
  // Waits `seconds` on `clock`; false when interrupted first (or already interrupted).
  bool wait(platform::Clock& clock, double seconds);
  // Ends every wait at once, and every later one, until reset().
  void interrupt();
  void reset();

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool interrupted_ = false;
};

}  // namespace zuvo::services
