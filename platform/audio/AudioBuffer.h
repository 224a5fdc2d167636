#pragma once
// One buffer of an audio queue. The queue owns it (AudioQueue::allocateBuffer); between its
// callback and the next enqueueBuffer() the owner may read and write it, while it is enqueued the
// device may. Input buffers come back filled: byteSize and packetCount tell how much. Output
// buffers go in with byteSize set to what is to be played.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zuvo::platform {

class AudioQueue;

class AudioBuffer {
public:
  explicit AudioBuffer(std::size_t capacityBytes) : storage_((capacityBytes + 1) / 2), capacity_(capacityBytes) {}

  std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(storage_.data()); }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(storage_.data()); }
  std::size_t capacity() const { return capacity_; }

  // The samples of the first byteSize bytes (and the whole capacity for writing).
  std::span<const std::int16_t> samples() const { return {storage_.data(), byteSize / 2}; }
  std::span<std::int16_t> writableSamples() { return {storage_.data(), capacity_ / 2}; }

  // Bytes of audio in the buffer (at most capacity()).
  std::size_t byteSize = 0;
  // Packets (samples) it holds; set by the queue on input buffers.
  std::uint32_t packetCount = 0;
  // Monotonic clock time of its first sample: when it was captured (input) or began playing (output).
  double startTime = 0;

private:
  friend class AudioQueue;
  std::vector<std::int16_t> storage_;
  std::size_t capacity_;
  bool enqueued_ = false;
};

}  // namespace zuvo::platform
