#pragma once
// A fixed-size ring of samples between an audio device and the buffers of its queue. When the
// device delivers more than the ring holds, the oldest samples give way (and are counted), so a
// stalled consumer costs bounded memory and hears the latest audio when it comes back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zuvo::platform {

class SampleFifo {
public:
  explicit SampleFifo(std::size_t capacity);

  // Appends samples; the oldest are dropped when the ring is full.
  void push(std::span<const std::int16_t> samples);
  // Moves up to out.size() samples to `out`, oldest first; returns how many.
  std::size_t pop(std::span<std::int16_t> out);
  void clear();

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return ring_.size(); }
  // Samples dropped because the ring was full, since construction.
  std::uint64_t dropped() const { return dropped_; }
  // Index (counting from the first sample ever pushed) of the oldest sample held.
  std::uint64_t headIndex() const { return headIndex_; }

private:
  std::vector<std::int16_t> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t headIndex_ = 0;
};

}  // namespace zuvo::platform
