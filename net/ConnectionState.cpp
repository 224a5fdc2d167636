/*
 * Stores each flag as the number of the attempt that holds it, with 0 for none, so a flag left by
 * an older attempt no longer matches current() and reads as false. Writers check and store under
 * writeMutex_, so no new attempt can begin between the two. Beginning an attempt or clearing the
 * connection runs the listener once the lock is released.
 */
#include "net/ConnectionState.h"

namespace zuvo {

ConnectionState::Generation ConnectionState::beginAttempt() {
  Generation generation;
  {
    std::lock_guard l(writeMutex_);
    generation = ++next_;
    connected_.store(0, std::memory_order_release);
    registered_.store(0, std::memory_order_release);
    // Stored last, so a reader that sees the new number also sees both flags cleared.
    current_.store(generation, std::memory_order_release);
  }
  changed();
  return generation;
}

bool ConnectionState::markConnected(Generation generation) {
  std::lock_guard l(writeMutex_);
  if (!isCurrent(generation)) return false;
  connected_.store(generation, std::memory_order_release);
  return true;
}

void ConnectionState::clearConnected(Generation generation) {
  {
    std::lock_guard l(writeMutex_);
    if (connected_.load(std::memory_order_acquire) != generation) return;
    connected_.store(0, std::memory_order_release);
  }
  changed();
}

void ConnectionState::clearConnected() {
  {
    std::lock_guard l(writeMutex_);
    const Generation held = connected_.load(std::memory_order_acquire);
    // With nothing held, the last recorded drop stays. A recorded drop outlives beginAttempt(), so
    // a replaced cycle can still ask wasDropped(), until another drop overwrites it.
    if (held != 0) dropped_.store(held, std::memory_order_release);
    connected_.store(0, std::memory_order_release);
  }
  changed();
}

bool ConnectionState::isConnected() const {
  const Generation c = connected_.load(std::memory_order_acquire);
  return c != 0 && c == current();
}

bool ConnectionState::isConnected(Generation generation) const {
  return generation != 0 && connected_.load(std::memory_order_acquire) == generation && isCurrent(generation);
}

bool ConnectionState::wasDropped(Generation generation) const {
  return generation != 0 && dropped_.load(std::memory_order_acquire) == generation;
}

void ConnectionState::markRegistered(Generation generation, double at) {
  std::lock_guard l(writeMutex_);
  if (!isCurrent(generation)) return;
  // The first answer of a connection counts; a later one (after a probe's registration) does not
  // move the time.
  if (registered_.load(std::memory_order_acquire) != generation) registeredAt_ = at;
  registered_.store(generation, std::memory_order_release);
}

double ConnectionState::registeredAt(Generation generation) const {
  // registeredAt_ is a plain double, so the lock keeps it paired with the generation tested here.
  std::lock_guard l(writeMutex_);
  return wasRegistered(generation) ? registeredAt_ : 0;
}

bool ConnectionState::wasRegistered(Generation generation) const {
  return generation != 0 && registered_.load(std::memory_order_acquire) == generation;
}

bool ConnectionState::isRegistered() const {
  const Generation r = registered_.load(std::memory_order_acquire);
  return r != 0 && r == current();
}

}  // namespace zuvo
