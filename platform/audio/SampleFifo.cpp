/*
 * Uses a vector as a circle in which head_ marks the oldest sample and the tail follows from head_
 * and size_. push() makes room by moving the head, while pop() and clear() move it as samples
 * leave. headIndex_ therefore grows with each departing sample, but dropped_ only with those
 * push() discards.
 */
#include "platform/audio/SampleFifo.h"

#include <algorithm>

namespace zuvo::platform {

// At least one slot, because push() takes remainders by the capacity.
SampleFifo::SampleFifo(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

void SampleFifo::push(std::span<const std::int16_t> samples) {
  const std::size_t cap = ring_.size();
  if (samples.size() > cap) {
    // Only the newest `cap` samples can stay.
    const std::size_t skip = samples.size() - cap;
    // What was held goes too: with capacity 4, 3 held and 6 pushed, skip is 2 and both counters
    // rise by 5.
    dropped_ += size_ + skip;
    headIndex_ += size_ + skip;
    head_ = 0;
    size_ = 0;
    samples = samples.subspan(skip);
  }
  // With capacity 8, 6 held and 5 arriving, the 3 oldest samples give way.
  const std::size_t overflow = size_ + samples.size() > cap ? size_ + samples.size() - cap : 0;
  if (overflow > 0) {
    head_ = (head_ + overflow) % cap;
    size_ -= overflow;
    dropped_ += overflow;
    headIndex_ += overflow;
  }
  std::size_t tail = (head_ + size_) % cap;
  for (std::int16_t s : samples) {
    ring_[tail] = s;
    tail = tail + 1 == cap ? 0 : tail + 1;
  }
  size_ += samples.size();
}

std::size_t SampleFifo::pop(std::span<std::int16_t> out) {
  const std::size_t n = std::min(out.size(), size_);
  const std::size_t cap = ring_.size();
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = ring_[head_];
    head_ = head_ + 1 == cap ? 0 : head_ + 1;
  }
  size_ -= n;
  headIndex_ += n;
  return n;
}

void SampleFifo::clear() {
  headIndex_ += size_;
  head_ = 0;
  size_ = 0;
}

}  // namespace zuvo::platform
