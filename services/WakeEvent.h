#pragma once
// Wakes a stand-in's poll loop from another thread: an eventfd that is readable once signalled.

#include "services/UniqueFd.h"

namespace zuvo::services {

class WakeEvent {
public:
  WakeEvent();
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // Any thread, any number of times; the loop sees one wake-up.
  void signal();
  // The loop, after poll reported the descriptor readable.
  void drain();

private:
  UniqueFd fd_;
};

}  // namespace zuvo::services
