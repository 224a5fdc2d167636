/*
 * Hands out audio sequence numbers from one lock-free atomic shared by the whole process, so
 * concurrent callers each take their own step of the counter.
 */
#include "session/AudioSequence.h"

#include <atomic>

namespace zuvo {

namespace {
std::atomic<std::int16_t> counter{0};
}

std::int16_t AudioSequence::after(std::int16_t current) {
  // 16-bit signed arithmetic: 32767 + 1 wraps to -32768, which becomes 0.
  const auto next = static_cast<std::int16_t>(static_cast<std::uint16_t>(current) + 1u);
  return next < 0 ? std::int16_t{0} : next;
}

std::uint16_t AudioSequence::next() {
  std::int16_t value = counter.load();
  // On failure the exchange reloads value, so the successor is recomputed; on success value keeps
  // the old number and after(value) is exactly what was stored.
  while (!counter.compare_exchange_weak(value, after(value))) {
  }
  return static_cast<std::uint16_t>(after(value));
}

std::int16_t AudioSequence::current() { return counter.load(); }

void AudioSequence::setForTesting(std::int16_t value) { counter.store(value); }

}  // namespace zuvo
