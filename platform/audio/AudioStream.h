#pragma once
// The two halves behind an audio queue. A backend makes one AudioStream per queue: the device side,
// which captures or plays samples at the device's pace. The queue is the stream's client: it takes
// captured samples into its fixed-size ring, hands samples of its enqueued buffers to the device,
// and runs the owner's callbacks on the owner's run loop when the device asks for a service turn.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zuvo::platform {

enum class AudioDirection { Input, Output };

class AudioStreamClient {
public:
  virtual ~AudioStreamClient() = default;

  // Input: samples the device captured (any thread).
  virtual void captured(std::span<const std::int16_t> samples) = 0;
  // Input: the buffer being filled ends with the samples captured so far, short as it may be (a
  // device that glitched). Any thread.
  virtual void endBuffer() = 0;
  // Output: fills `out` from the enqueued buffers, silence where they run out; returns the number
  // of samples that came from buffers (any thread).
  virtual std::size_t render(std::span<std::int16_t> out) = 0;
  // Asks for service() on the owner's run loop (any thread; coalesced).
  virtual void requestService() = 0;
  // Delivers filled input buffers and played output buffers to the owner's callback. Owner's thread only.
  virtual void service() = 0;
  // The device stopped by itself (lost, unplugged, failed): the queue stops running (any thread).
  virtual void deviceStopped() = 0;
  // Keeps the client alive across a device call made on the owner's thread; null while it is going away.
  virtual std::shared_ptr<void> keepAlive() = 0;
};

class AudioStream {
public:
  virtual ~AudioStream() = default;

  // Begins capturing or playing; false when the device refuses.
  virtual bool start() = 0;
  // Ends it. When stop() returns, the stream makes no further call on its client.
  virtual void stop() = 0;
  // Input: hands everything captured up to now to the client (also a last partial period), before
  // a draining stop.
  virtual void captureUntilNow() {}
};

}  // namespace zuvo::platform
