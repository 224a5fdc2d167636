#pragma once
// A fixed-size single-producer single-consumer ring of samples between a sound device's thread and
// the owner of an audio queue. Neither side takes a lock or allocates. Samples are addressed by
// their index since the last reset (the first sample ever pushed is 0).
//
// Two ways to push: push() never overwrites what the consumer has not read (it writes nothing and
// returns false when the samples do not fit: the owner feeding a playback device), and
// pushOverwriting() always writes, so the oldest samples give way when the consumer lags (a capture
// device that must never wait). The consumer notices what was overwritten, also while it reads, and
// counts it as dropped.
//
// reset() and the capacity are for moments when neither side runs (the device is stopped).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zuvo::platform {

class SampleRing {
public:
  explicit SampleRing(std::size_t capacity);

  std::size_t capacity() const { return capacity_; }

  // --- producer ---
  bool push(std::span<const std::int16_t> samples);
  void pushOverwriting(std::span<const std::int16_t> samples);
  // Index one past the last sample pushed.
  std::uint64_t writeIndex() const { return write_.load(std::memory_order_acquire); }

  // --- consumer ---
  // Moves up to out.size() samples to `out`, oldest first; returns how many.
  std::size_t pop(std::span<std::int16_t> out);
  // Index of the oldest sample still held (what was overwritten skipped and counted).
  std::uint64_t head();
  // Samples held now.
  std::size_t available();
  // Samples overwritten before the consumer read them, since the last reset.
  std::uint64_t dropped() const;
  // Index of the next sample the consumer reads (any thread: how far playback got).
  std::uint64_t readIndex() const { return read_.load(std::memory_order_acquire); }

  void reset();

private:
  std::size_t slot(std::uint64_t index) const { return static_cast<std::size_t>(index % capacity_); }
  void store(std::uint64_t from, std::span<const std::int16_t> samples);

  const std::size_t capacity_;
  // Relaxed atomics: a slot may be overwritten while the consumer reads it, which the consumer
  // detects through claim_; every access is an atomic one, so nothing is a data race.
  std::unique_ptr<std::atomic<std::int16_t>[]> slots_;
  std::atomic<std::uint64_t> claim_{0};  // producer: samples below this index may be being written
  std::atomic<std::uint64_t> write_{0};  // producer: samples below this index are written
  std::atomic<std::uint64_t> read_{0};   // consumer: samples below this index are read
  std::atomic<std::uint64_t> dropped_{0};
};

// A fixed-size single-producer single-consumer queue of sample indexes (where a capture device ended
// a buffer early). A full queue forgets the newest mark.
class IndexRing {
public:
  static constexpr std::size_t kCapacity = 64;

  bool push(std::uint64_t value);
  // The oldest mark, if any.
  bool front(std::uint64_t& value) const;
  void pop();
  void reset();

private:
  std::atomic<std::uint64_t> values_[kCapacity] = {};
  std::atomic<std::uint64_t> write_{0};
  std::atomic<std::uint64_t> read_{0};
};

}  // namespace zuvo::platform
