/*
 * Passes samples between two threads using indexes that only grow between resets and map to slots
 * by remainder. The producer fills slots and then publishes them with a release store of write_;
 * the consumer loads it with acquire and gives slots back through read_. During a push claim_ runs
 * ahead of write_, and comparing it with read_ plus the capacity tells the consumer what was
 * overwritten. IndexRing works the same way but refuses a value when full, so it needs no claim.
 */
#include "platform/audio/SampleRing.h"

#include <algorithm>

namespace zuvo::platform {

SampleRing::SampleRing(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), slots_(new std::atomic<std::int16_t>[capacity_]) {
  for (std::size_t i = 0; i < capacity_; ++i) slots_[i].store(0, std::memory_order_relaxed);
}

void SampleRing::store(std::uint64_t from, std::span<const std::int16_t> samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) slots_[slot(from + i)].store(samples[i], std::memory_order_relaxed);
}

bool SampleRing::push(std::span<const std::int16_t> samples) {
  const std::uint64_t w = write_.load(std::memory_order_relaxed);
  // The acquire pairs with the release of read_ in pop(), so a slot is reused only after the
  // consumer has copied it. With capacity 8, w at 10 and read_ at 4, two more samples fit and
  // three do not.
  if (w + samples.size() - read_.load(std::memory_order_acquire) > capacity_) return false;
  claim_.store(w + samples.size(), std::memory_order_relaxed);
  store(w, samples);
  write_.store(w + samples.size(), std::memory_order_release);
  return true;
}

void SampleRing::pushOverwriting(std::span<const std::int16_t> samples) {
  std::uint64_t w = write_.load(std::memory_order_relaxed);
  // With capacity 4, w at 10 and 6 samples, w becomes 12, the last four take indexes 12 to 15 and
  // write_ ends at 16.
  if (samples.size() > capacity_) {
    // Only the last capacity_ samples can be held; the rest count as pushed and overwritten.
    w += samples.size() - capacity_;
    samples = samples.last(capacity_);
  }
  // Announce the slots about to be written before writing them, so a reader that saw a new value
  // also sees the claim (release fence here, acquire fence in the reader).
  claim_.store(w + samples.size(), std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  store(w, samples);
  write_.store(w + samples.size(), std::memory_order_release);
}

std::uint64_t SampleRing::head() {
  const std::uint64_t r = read_.load(std::memory_order_relaxed);
  const std::uint64_t c = claim_.load(std::memory_order_acquire);
  // With capacity 8, r at 2 and the claim at 13, indexes below 5 are given up: 3 samples count as
  // dropped and reading resumes at 5.
  if (c > r + capacity_) {
    dropped_.fetch_add(c - capacity_ - r, std::memory_order_relaxed);
    read_.store(c - capacity_, std::memory_order_release);
    return c - capacity_;
  }
  return r;
}

std::size_t SampleRing::available() {
  const std::uint64_t r = head();
  const std::uint64_t w = write_.load(std::memory_order_acquire);
  // While a push larger than the ring is under way, the claim can carry head() past write_; a bare
  // subtraction would then wrap to a huge count.
  return w > r ? static_cast<std::size_t>(w - r) : 0;
}

std::size_t SampleRing::pop(std::span<std::int16_t> out) {
  for (;;) {
    const std::uint64_t r = head();
    const std::uint64_t w = write_.load(std::memory_order_acquire);
    const std::size_t n = std::min<std::size_t>(out.size(), w > r ? static_cast<std::size_t>(w - r) : 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = slots_[slot(r + i)].load(std::memory_order_relaxed);
    // Keeps the slot reads ahead of the claim check; without it the check could take effect first
    // and miss an overwrite.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Slots the producer claimed meanwhile may hold newer samples: read again from the new head.
    if (claim_.load(std::memory_order_relaxed) > r + capacity_) continue;
    // Advanced only after the copy has passed the check, so a retry has consumed nothing and
    // push() cannot reuse slots still being read.
    read_.store(r + n, std::memory_order_release);
    return n;
  }
}

std::uint64_t SampleRing::dropped() const {
  const std::uint64_t r = read_.load(std::memory_order_relaxed);
  const std::uint64_t c = claim_.load(std::memory_order_acquire);
  // Adds losses that head() has not yet counted, without moving read_, which belongs to the
  // consumer.
  return dropped_.load(std::memory_order_relaxed) + (c > r + capacity_ ? c - capacity_ - r : 0);
}

void SampleRing::reset() {
  claim_.store(0, std::memory_order_relaxed);
  write_.store(0, std::memory_order_relaxed);
  read_.store(0, std::memory_order_relaxed);
  dropped_.store(0, std::memory_order_relaxed);
}

bool IndexRing::push(std::uint64_t value) {
  const std::uint64_t w = write_.load(std::memory_order_relaxed);
  if (w - read_.load(std::memory_order_acquire) >= kCapacity) return false;
  values_[w % kCapacity].store(value, std::memory_order_relaxed);
  write_.store(w + 1, std::memory_order_release);
  return true;
}

bool IndexRing::front(std::uint64_t& value) const {
  const std::uint64_t r = read_.load(std::memory_order_relaxed);
  // Equal indexes mean an empty queue, and `value` is then left as it was.
  if (r == write_.load(std::memory_order_acquire)) return false;
  value = values_[r % kCapacity].load(std::memory_order_relaxed);
  return true;
}

void IndexRing::pop() {
  const std::uint64_t r = read_.load(std::memory_order_relaxed);
  // Moving read_ past write_ on an empty queue would make the subtraction in push() wrap, and
  // every later mark would be refused.
  if (r != write_.load(std::memory_order_acquire)) read_.store(r + 1, std::memory_order_release);
}

void IndexRing::reset() {
  write_.store(0, std::memory_order_relaxed);
  read_.store(0, std::memory_order_relaxed);
}

}  // namespace zuvo::platform
