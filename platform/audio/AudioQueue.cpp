/*
 * Carries samples between the owner's buffers and a device stream through two rings, one for each
 * direction. The device side touches only rings, counters and flags, then asks for service, which
 * wakes the owner's run loop; service() there fills or retires buffers and runs the callback. A
 * queue runs until it is stopped at once or drained first, and disposal is final. The stream must
 * be stopped before the rings are reset, because the device side uses them while it runs.
 * Listeners are told of changes through the loop, not from inside start() or stop().
 */
#include "platform/audio/AudioQueue.h"

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"

namespace zuvo::platform {

namespace {
constexpr const char* kTag = "AudioQueue";
}

std::shared_ptr<AudioQueue> AudioQueue::newInput(const AudioFormat& format, BufferCallback callback,
                                                 std::shared_ptr<RunLoop> loop, RunLoopMode mode,
                                                 std::shared_ptr<AudioBackend> backend) {
  return make(AudioDirection::Input, format, std::move(callback), std::move(loop), mode, std::move(backend));
}

std::shared_ptr<AudioQueue> AudioQueue::newOutput(const AudioFormat& format, BufferCallback callback,
                                                  std::shared_ptr<RunLoop> loop, RunLoopMode mode,
                                                  std::shared_ptr<AudioBackend> backend) {
  return make(AudioDirection::Output, format, std::move(callback), std::move(loop), mode, std::move(backend));
}

std::shared_ptr<AudioQueue> AudioQueue::make(AudioDirection direction, const AudioFormat& format,
                                             BufferCallback callback, std::shared_ptr<RunLoop> loop, RunLoopMode mode,
                                             std::shared_ptr<AudioBackend> backend) {
  if (!format.isSupported() || !callback || !loop) {
    logWarning(kTag, "queue refused: unsupported format, no callback or no run loop");
    return nullptr;
  }
  if (!backend) backend = AudioBackend::current();
  if (!backend) return nullptr;
  auto queue = std::make_shared<AudioQueue>(Private{}, direction, format, std::move(callback), loop);
  // The device's service requests wake the owner's loop through this descriptor.
  std::weak_ptr<AudioQueue> weak = queue;
  // The handler holds the queue weakly, so its registration with the loop does not keep the queue
  // alive.
  queue->wakeSource_ = loop->addFdSource(
      queue->wake_.fd(), kFdReadable,
      [weak](unsigned) {
        if (auto q = weak.lock()) q->onWake();
      },
      mode);
  queue->stream_ = backend->openStream(direction, format, *queue, loop, mode);
  if (!queue->stream_) {
    // Without a stream the queue is given up, and its descriptor must leave the loop before the
    // queue is destroyed.
    queue->wakeSource_->remove();
    logWarning(kTag, std::string("the ") + std::string(backend->name()) + " backend could not open an " +
                         (direction == AudioDirection::Input ? "input" : "output") + " stream");
    return nullptr;
  }
  return queue;
}

AudioQueue::AudioQueue(Private, AudioDirection direction, const AudioFormat& format, BufferCallback callback,
                       std::shared_ptr<RunLoop> loop)
    : direction_(direction),
      format_(format),
      callback_(std::move(callback)),
      loop_(loop),
      // One second of captured audio waits for buffers at most; one second of enqueued audio is
      // handed to the device ahead.
      inRing_(direction == AudioDirection::Input ? static_cast<std::size_t>(format.sampleRate) : 1),
      outRing_(direction == AudioDirection::Output ? static_cast<std::size_t>(format.sampleRate) : 1) {}

AudioQueue::~AudioQueue() {
  // The stream calls back into this object, so it is stopped before any member is destroyed.
  if (stream_) stream_->stop();
  if (wakeSource_) wakeSource_->remove();
}

bool AudioQueue::owns(const AudioBuffer* buffer) const {
  return buffer && std::any_of(buffers_.begin(), buffers_.end(), [&](auto& b) { return b.get() == buffer; });
}

AudioBuffer* AudioQueue::allocateBuffer(std::size_t capacityBytes) {
  // Odd sizes are refused because a sample takes two bytes.
  if (capacityBytes == 0 || capacityBytes % 2 != 0 || isDisposed()) return nullptr;
  buffers_.push_back(std::make_unique<AudioBuffer>(capacityBytes));
  return buffers_.back().get();
}

bool AudioQueue::freeBuffer(AudioBuffer* buffer) {
  auto it = std::find_if(buffers_.begin(), buffers_.end(), [&](auto& b) { return b.get() == buffer; });
  if (it == buffers_.end()) return false;
  if (buffer->enqueued_) {
    // Samples of it already handed to the device still play; the buffer itself leaves the queue.
    std::erase(enqueued_, buffer);
    std::erase_if(pending_, [&](const Pending& p) { return p.buffer == buffer; });
  }
  buffers_.erase(it);
  return true;
}

bool AudioQueue::enqueueBuffer(AudioBuffer* buffer) {
  // Ownership is tested by comparing addresses, before anything is read through the pointer, so
  // null or a buffer already freed is simply refused.
  if (!owns(buffer)) return false;
  if (direction_ == AudioDirection::Output &&
      (buffer->byteSize == 0 || buffer->byteSize % 2 != 0 || buffer->byteSize > buffer->capacity())) {
    return false;
  }
  if (state_.load() == State::Disposed || buffer->enqueued_) return false;
  buffer->enqueued_ = true;
  if (direction_ == AudioDirection::Input) {
    enqueued_.push_back(buffer);
  } else {
    pending_.push_back(Pending{buffer});
    feedOutput();
  }
  return true;
}

// Copies pending buffers into the ring in order, as far as there is room. A buffer may go in
// pieces: with room for 100 of its 160 samples, fedSamples becomes 100 and the other 60 follow on
// a later call.
void AudioQueue::feedOutput() {
  for (auto& p : pending_) {
    const std::size_t total = p.buffer->byteSize / 2;
    if (p.fedSamples >= total) continue;
    if (p.fedSamples == 0) {
      // When its first sample is due, as far as the device has played by now.
      const std::uint64_t ahead = outRing_.writeIndex() - outRing_.readIndex();
      // With 800 samples rendered and 320 waiting in the ring at 8000 Hz, the buffer is due 1120 /
      // 8000 = 0.14 s after the start. If no room is found, this is worked out again on the next
      // attempt.
      p.buffer->startTime =
          startedAt_ + static_cast<double>(renderedSamples_.load() + ahead) / format_.sampleRate;
    }
    auto rest = p.buffer->samples().subspan(p.fedSamples);
    const std::size_t room = outRing_.capacity() - static_cast<std::size_t>(outRing_.writeIndex() - outRing_.readIndex());
    const std::size_t n = std::min(rest.size(), room);
    if (n == 0 || !outRing_.push(rest.first(n))) return;
    p.fedSamples += n;
    // After the last piece this is the ring position just past the buffer, which serviceOutput()
    // compares with the read position.
    p.end = outRing_.writeIndex();
    if (p.fedSamples < total) return;  // the ring is full
  }
}

bool AudioQueue::start() {
  const State state = state_.load();
  if (state == State::Disposed) return false;
  if (state == State::Running) return true;
  if (state == State::Draining) finishStop();
  // The device is stopped here: nothing else touches the input ring.
  inRing_.reset();
  // The output ring is deliberately not reset with these: enqueueBuffer() feeds it before the
  // start as well, and that audio has to play first.
  cuts_.reset();
  lastCut_ = 0;
  fifoBase_ = 0;
  renderedSamples_ = 0;
  drainDone_ = false;
  lost_ = false;
  startedAt_ = currentClock().monotonic();
  // Set before the stream starts, because captured() and endBuffer() ignore the device in any
  // other state and render() would give it silence.
  state_ = State::Running;
  if (!stream_->start()) {
    // Buffers stay enqueued after a failed start, and no listener is called.
    state_ = State::Idle;
    return false;
  }
  postListenerCall();
  return true;
}

void AudioQueue::stop(bool immediate) {
  const State state = state_.load();
  if (state == State::Idle || state == State::Disposed) return;
  if (immediate) {
    stream_->stop();
    state_ = State::Idle;
    unqueueAll();
    lost_ = false;
    drainDone_ = false;
    // Cancels listener calls that are posted but have not run. A start followed at once by this
    // stop therefore leads to one call, posted below with the new epoch.
    ++epoch_;
    postListenerCall();
    return;
  }
  if (state == State::Draining) return;
  if (direction_ == AudioDirection::Input) {
    // Everything captured up to now is still delivered, then the queue stops.
    stream_->captureUntilNow();
    stream_->stop();
    // Must follow the final capture, since captured() accepts samples only while the state is
    // Running.
    state_ = State::Draining;
    // The stopped stream will not ask for service any more, so the queue asks itself for the turn
    // that delivers the rest.
    requestService();
    return;
  }
  state_ = State::Draining;
  // With nothing pending there is no buffer whose end could finish the drain. Otherwise the stream
  // keeps running and serviceOutput() finishes it.
  if (pending_.empty()) drainDone_ = true;
  if (drainDone_) requestService();
}

void AudioQueue::dispose() {
  if (state_.load() == State::Disposed) return;
  stream_->stop();
  state_ = State::Disposed;
  // Has to precede buffers_.clear(), because it writes to the buffers through the queued pointers.
  // After dispose() every pointer from allocateBuffer() is invalid.
  unqueueAll();
  ++epoch_;
  if (wakeSource_) wakeSource_->remove();
  listeners_.clear();
  buffers_.clear();
}

bool AudioQueue::isRunning() const {
  const State state = state_.load();
  return state == State::Running || state == State::Draining;
}

bool AudioQueue::isDisposed() const { return state_.load() == State::Disposed; }

AudioQueue::ListenerId AudioQueue::addRunningListener(RunningListener listener) {
  if (!listener || isDisposed()) return 0;
  const ListenerId id = nextListenerId_++;
  // Shared ownership lets callListeners() keep a listener alive while that listener removes
  // itself.
  listeners_.emplace(id, std::make_shared<RunningListener>(std::move(listener)));
  return id;
}

void AudioQueue::removeRunningListener(ListenerId id) { listeners_.erase(id); }

std::size_t AudioQueue::enqueuedCount() const {
  return direction_ == AudioDirection::Input ? enqueued_.size() : pending_.size();
}

std::uint64_t AudioQueue::droppedSamples() const { return inRing_.dropped(); }

// --- device side: no lock, no allocation ---

void AudioQueue::captured(std::span<const std::int16_t> samples) {
  if (state_.load(std::memory_order_acquire) != State::Running) return;
  inRing_.pushOverwriting(samples);
}

// Marks where a device period ends, so that serviceInput() can hand out a short buffer there
// instead of waiting for a full one.
void AudioQueue::endBuffer() {
  if (state_.load(std::memory_order_acquire) != State::Running) return;
  const std::uint64_t end = inRing_.writeIndex();
  // A period without new samples adds no cut. If cuts_ is full, lastCut_ stays as it was and these
  // samples simply join the following ones.
  if (end > lastCut_ && cuts_.push(end)) lastCut_ = end;
}

std::size_t AudioQueue::render(std::span<std::int16_t> out) {
  const State state = state_.load(std::memory_order_acquire);
  std::size_t n = 0;
  if (state == State::Running || state == State::Draining) n = outRing_.pop(out);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), std::int16_t{0});
  // Counts the padding silence too, so the total follows the device's time rather than the audio
  // supplied; feedOutput() bases start times on it.
  if (state == State::Running || state == State::Draining) renderedSamples_.fetch_add(out.size());
  return n;
}

void AudioQueue::requestService() {
  if (state_.load(std::memory_order_acquire) == State::Disposed) return;
  // One wake-up per service turn, however often the device asks.
  if (!servicePosted_.exchange(true, std::memory_order_acq_rel)) wake_.wake();
}

void AudioQueue::deviceStopped() {
  const State state = state_.load(std::memory_order_acquire);
  if (state != State::Running && state != State::Draining) return;
  // Only a flag is set here; the queue's lists belong to the owner's side, where service() does
  // the stopping.
  lost_.store(true, std::memory_order_release);
  requestService();
}

std::shared_ptr<void> AudioQueue::keepAlive() { return weak_from_this().lock(); }

// --- owner side ---

void AudioQueue::onWake() {
  wake_.drain();
  // Cleared after draining the descriptor and before servicing. A request that arrives during
  // service() then wakes the loop again; clearing it afterwards could lose that request.
  servicePosted_.store(false, std::memory_order_release);
  service();
}

void AudioQueue::service() {
  // Keeps the queue alive for the whole turn, even if a callback drops the last outside reference.
  auto self = weak_from_this().lock();
  if (!self || servicing_) return;  // going away, or a callback turned the loop nested
  servicing_ = true;
  const State state = state_.load();
  // A lost device takes precedence over delivery: finishStop() releases the waiting buffers
  // without a callback.
  const bool lost = lost_.load() && (state == State::Running || state == State::Draining);
  if (lost) {
    finishStop();
  } else if (direction_ == AudioDirection::Input) {
    serviceInput();
  } else {
    serviceOutput();
  }
  servicing_ = false;
}

void AudioQueue::serviceInput() {
  for (;;) {
    // Read anew on each pass, because the callback may have stopped or disposed the queue.
    const State state = state_.load();
    if (state != State::Running && state != State::Draining) return;
    if (enqueued_.empty()) break;
    AudioBuffer* buffer = enqueued_.front();
    std::size_t want = buffer->capacity() / 2;
    const std::uint64_t head = inRing_.head();
    // Cuts behind the head were lost to an overflow of the ring.
    std::uint64_t cut = 0;
    while (cuts_.front(cut) && cut <= head) cuts_.pop();
    bool atCut = false;
    // With head 1000, a cut at 1100 and room for 160 samples, want drops to 100 and the buffer
    // comes back with 200 bytes. A cut exactly at the buffer's end is used up as well.
    if (cuts_.front(cut) && cut - head <= want) {
      want = static_cast<std::size_t>(cut - head);
      atCut = true;
    }
    const std::size_t available = inRing_.available();
    std::size_t n = 0;
    if (available >= want) {
      // The cut is removed only once its samples are being delivered; if the loop has to wait, it
      // must still be there next time.
      if (atCut) cuts_.pop();
      n = want;
    } else if (state == State::Draining && available > 0) {
      n = available;  // the last partial period
    } else {
      break;
    }
    enqueued_.pop_front();
    // Released before the callback, which could not enqueue the same buffer again otherwise.
    buffer->enqueued_ = false;
    // Taken before the pop moves the head, since it dates the buffer's first sample: position 400
    // at 8000 Hz is 0.05 s after the start.
    const std::uint64_t first = inRing_.head();
    n = inRing_.pop(buffer->writableSamples().first(n));
    buffer->byteSize = n * 2;
    buffer->packetCount = static_cast<std::uint32_t>(n);
    buffer->startTime = startedAt_ + static_cast<double>(first - fifoBase_) / format_.sampleRate;
    callback_(*this, *buffer);  // may enqueue, free, stop or dispose
  }
  // Reached while draining when no samples or no buffers are left; samples without a buffer are
  // discarded by the reset.
  if (state_.load() == State::Draining) finishStop();
}

void AudioQueue::serviceOutput() {
  for (;;) {
    const State state = state_.load();
    if (state != State::Running && state != State::Draining) return;
    if (pending_.empty()) break;
    const Pending& front = pending_.front();
    // Played once all of it went to the device and the device read past its end.
    if (front.fedSamples < front.buffer->byteSize / 2 || outRing_.readIndex() < front.end) break;
    // Copied out first, because pop_front() invalidates the reference to the front entry.
    AudioBuffer* buffer = front.buffer;
    pending_.pop_front();
    buffer->enqueued_ = false;
    // Buffers already waiting move into the freed room before the callback can enqueue another
    // behind them.
    feedOutput();
    callback_(*this, *buffer);
  }
  // The device may have made room without finishing a buffer, so the ring is topped up even when
  // the loop retired nothing.
  feedOutput();
  if (state_.load() == State::Draining && pending_.empty()) drainDone_ = true;
  if (state_.load() == State::Draining && drainDone_) finishStop();
}

void AudioQueue::finishStop() {
  // Comes before unqueueAll() resets the rings. Unlike an immediate stop() this leaves epoch_
  // alone, so a listener call already posted for the start still runs.
  stream_->stop();
  const State state = state_.load();
  if (state == State::Disposed || state == State::Idle) return;
  state_ = State::Idle;
  unqueueAll();
  lost_ = false;
  drainDone_ = false;
  postListenerCall();
}

// Gives all queued buffers back to the owner without calling the callback; they stay allocated and
// can be enqueued again.
void AudioQueue::unqueueAll() {
  for (AudioBuffer* b : enqueued_) b->enqueued_ = false;
  for (auto& p : pending_) p.buffer->enqueued_ = false;
  enqueued_.clear();
  pending_.clear();
  // The stream is stopped: neither ring has a device side any more.
  inRing_.reset();
  cuts_.reset();
  lastCut_ = 0;
  // Drops samples already copied from those buffers, which would otherwise play after the next
  // start.
  outRing_.reset();
}

void AudioQueue::postListenerCall() {
  const std::uint64_t epoch = epoch_.load();
  post([epoch](AudioQueue& queue) {
    if (queue.epoch_.load() == epoch) queue.callListeners();
  });
}

void AudioQueue::callListeners() {
  // Iterates over a copy because listeners may add or remove entries in the map while they run.
  std::vector<std::pair<ListenerId, std::shared_ptr<RunningListener>>> listeners(listeners_.begin(), listeners_.end());
  const std::uint64_t epoch = epoch_.load();
  for (auto& [id, listener] : listeners) {
    // A listener may remove another, dispose the queue or stop it at once (which tells the
    // listeners again on their own turn).
    if (epoch_.load() != epoch || !listeners_.contains(id)) continue;
    (*listener)(*this);
  }
}

void AudioQueue::post(std::function<void(AudioQueue&)> fn) {
  auto loop = loop_.lock();
  if (!loop) return;
  // The weak reference turns the call into nothing if the queue is gone by the time the loop
  // reaches it.
  loop->perform([weak = weak_from_this(), fn = std::move(fn)] {
    if (auto queue = weak.lock()) fn(*queue);
  });
}

}  // namespace zuvo::platform
