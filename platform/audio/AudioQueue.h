#pragma once
// An audio queue: the owner allocates buffers and enqueues them; the queue hands them back through
// the owner's callback, filled with captured audio (input) or played (output). Callbacks and
// running-state listeners run on the owner's run loop, only inside its turns. Every operation is
// called on the owner's thread; the device side may run on a thread of its own.
//
// Stopping: an immediate stop ends capture or playback at once, returns every enqueued buffer to
// the owner without a callback and cancels callbacks already due. A draining stop of an input
// queue first delivers the audio captured up to the stop (a last partial period as a short
// buffer), then drops the running state; of an output queue, it plays the enqueued buffers first.
// Running listeners are called (on the owner's loop) after each change of isRunning().
//
// The device side (captured, endBuffer, render, requestService, deviceStopped) may run on a sound
// device's own thread. It takes no lock and allocates nothing: captured samples go into a fixed-size
// single-producer single-consumer ring (the oldest give way when the owner lags), played samples
// come out of another one that the owner fills from its enqueued buffers, and a service turn is
// asked for through an event descriptor that the owner's run loop watches.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioStream.h"
#include "platform/audio/SampleRing.h"
#include "platform/runloop/EventFdWaker.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo::platform {

class AudioQueue final : public AudioStreamClient, public std::enable_shared_from_this<AudioQueue> {
public:
  using BufferCallback = std::function<void(AudioQueue& queue, AudioBuffer& buffer)>;
  using RunningListener = std::function<void(AudioQueue& queue)>;
  using ListenerId = std::uint64_t;

  // A queue on `loop` (its callbacks, listeners and paced timers run there, in `mode`). Null when
  // the format is not supported or the backend cannot make the device stream. A null backend means
  // AudioBackend::current().
  static std::shared_ptr<AudioQueue> newInput(const AudioFormat& format, BufferCallback callback,
                                              std::shared_ptr<RunLoop> loop, RunLoopMode mode = RunLoopMode::Common,
                                              std::shared_ptr<AudioBackend> backend = nullptr);
  static std::shared_ptr<AudioQueue> newOutput(const AudioFormat& format, BufferCallback callback,
                                               std::shared_ptr<RunLoop> loop, RunLoopMode mode = RunLoopMode::Common,
                                               std::shared_ptr<AudioBackend> backend = nullptr);

  ~AudioQueue() override;
  AudioQueue(const AudioQueue&) = delete;
  AudioQueue& operator=(const AudioQueue&) = delete;

  AudioDirection direction() const { return direction_; }
  const AudioFormat& format() const { return format_; }

  // A buffer of `capacityBytes` (even, above 0) owned by the queue; null after dispose().
  AudioBuffer* allocateBuffer(std::size_t capacityBytes);
  // Frees one of this queue's buffers (also an enqueued one, which leaves the queue). False if not ours.
  bool freeBuffer(AudioBuffer* buffer);
  // Hands a buffer to the queue. False when it is not this queue's, already enqueued, the queue is
  // disposed, or (output) its byteSize is 0, odd or beyond its capacity.
  bool enqueueBuffer(AudioBuffer* buffer);

  // Starts the device. False (and not running) when the device refuses or the queue is disposed.
  bool start();
  void stop(bool immediate);
  // Output: nothing enqueued is discarded by a following draining stop. Kept for the owner's
  // ordering of calls; the queue never holds decoded state that would need it.
  void flush() {}
  // Stops at once and frees every buffer; no callback or listener runs afterwards.
  void dispose();

  bool isRunning() const;
  bool isDisposed() const;

  ListenerId addRunningListener(RunningListener listener);
  void removeRunningListener(ListenerId id);

  // For tests and diagnostics.
  std::size_t enqueuedCount() const;
  std::uint64_t droppedSamples() const;

  // AudioStreamClient (the device side).
  void captured(std::span<const std::int16_t> samples) override;
  void endBuffer() override;
  std::size_t render(std::span<std::int16_t> out) override;
  void requestService() override;
  void service() override;
  void deviceStopped() override;
  std::shared_ptr<void> keepAlive() override;

private:
  enum class State { Idle, Running, Draining, Disposed };
  struct Private {};

public:
  AudioQueue(Private, AudioDirection direction, const AudioFormat& format, BufferCallback callback,
             std::shared_ptr<RunLoop> loop);

private:
  static std::shared_ptr<AudioQueue> make(AudioDirection direction, const AudioFormat& format, BufferCallback callback,
                                          std::shared_ptr<RunLoop> loop, RunLoopMode mode,
                                          std::shared_ptr<AudioBackend> backend);
  bool owns(const AudioBuffer* buffer) const;
  void serviceInput();
  void serviceOutput();
  // Ends a draining stop or a lost device: stream stopped, state idle, listeners told.
  void finishStop();
  // Drops every enqueued and played buffer back to the owner; empties the rings (device stopped).
  void unqueueAll();
  void postListenerCall();
  void callListeners();
  void post(std::function<void(AudioQueue&)> fn);

  const AudioDirection direction_;
  const AudioFormat format_;
  const BufferCallback callback_;
  const std::weak_ptr<RunLoop> loop_;
  std::unique_ptr<AudioStream> stream_;

  // Owner's thread only.
  std::vector<std::unique_ptr<AudioBuffer>> buffers_;
  std::map<ListenerId, std::shared_ptr<RunningListener>> listeners_;
  ListenerId nextListenerId_ = 1;
  bool servicing_ = false;

  // Owner's thread only.
  std::deque<AudioBuffer*> enqueued_;  // input: waiting to be filled, first in first out
  struct Pending {
    AudioBuffer* buffer;
    std::size_t fedSamples = 0;  // of its samples, those already in outRing_
    std::uint64_t end = 0;       // ring index one past its last sample fed so far
  };
  std::deque<Pending> pending_;  // output: enqueued, in order; fed ones are in outRing_
  std::uint64_t fifoBase_ = 0;   // input ring index at start()
  double startedAt_ = 0;         // clock time of start()
  bool drainDone_ = false;       // output: a draining stop ran out of buffers
  // Feeds enqueued output buffers into the ring while they fit.
  void feedOutput();
  void onWake();

  // Shared with the device side: atomics and the two rings, no lock.
  std::atomic<State> state_{State::Idle};
  SampleRing inRing_;                       // input: captured samples not yet in a buffer
  IndexRing cuts_;                          // input: sample indexes where the device ended a buffer early
  std::uint64_t lastCut_ = 0;               // device side only
  SampleRing outRing_;                      // output: samples of fed buffers, not yet played
  std::atomic<std::uint64_t> renderedSamples_{0};  // output: samples played since start(), silence included
  std::atomic<bool> lost_{false};           // the device stopped by itself
  std::atomic<bool> servicePosted_{false};
  EventFdWaker wake_;
  std::shared_ptr<FdSource> wakeSource_;
  // Bumped by every immediate stop and by dispose(): work posted before it is void.
  std::atomic<std::uint64_t> epoch_{0};
};

}  // namespace zuvo::platform
