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
  queue->stream_ = backend->openStream(direction, format, *queue, loop, mode);
  if (!queue->stream_) {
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
      // One second of captured audio waits for buffers at most.
      fifo_(direction == AudioDirection::Input ? static_cast<std::size_t>(format.sampleRate) : 1) {}

AudioQueue::~AudioQueue() {
  if (stream_) stream_->stop();
}

bool AudioQueue::owns(const AudioBuffer* buffer) const {
  return buffer && std::any_of(buffers_.begin(), buffers_.end(), [&](auto& b) { return b.get() == buffer; });
}

AudioBuffer* AudioQueue::allocateBuffer(std::size_t capacityBytes) {
  if (capacityBytes == 0 || capacityBytes % 2 != 0 || isDisposed()) return nullptr;
  buffers_.push_back(std::make_unique<AudioBuffer>(capacityBytes));
  return buffers_.back().get();
}

bool AudioQueue::freeBuffer(AudioBuffer* buffer) {
  auto it = std::find_if(buffers_.begin(), buffers_.end(), [&](auto& b) { return b.get() == buffer; });
  if (it == buffers_.end()) return false;
  {
    std::lock_guard lock(mutex_);
    if (buffer->enqueued_) {
      if (!enqueued_.empty() && enqueued_.front() == buffer) renderOffset_ = 0;
      std::erase(enqueued_, buffer);
      std::erase(played_, buffer);
    }
  }
  buffers_.erase(it);
  return true;
}

bool AudioQueue::enqueueBuffer(AudioBuffer* buffer) {
  if (!owns(buffer)) return false;
  if (direction_ == AudioDirection::Output &&
      (buffer->byteSize == 0 || buffer->byteSize % 2 != 0 || buffer->byteSize > buffer->capacity())) {
    return false;
  }
  std::lock_guard lock(mutex_);
  if (state_ == State::Disposed || buffer->enqueued_) return false;
  buffer->enqueued_ = true;
  enqueued_.push_back(buffer);
  return true;
}

bool AudioQueue::start() {
  State state;
  {
    std::lock_guard lock(mutex_);
    state = state_;
  }
  if (state == State::Disposed) return false;
  if (state == State::Running) return true;
  if (state == State::Draining) finishStop();
  {
    std::lock_guard lock(mutex_);
    fifo_.clear();
    cuts_.clear();
    fifoBase_ = fifo_.headIndex();
    renderOffset_ = 0;
    renderedSamples_ = 0;
    drainDone_ = false;
    lost_ = false;
    startedAt_ = currentClock().monotonic();
    state_ = State::Running;
  }
  if (!stream_->start()) {
    std::lock_guard lock(mutex_);
    state_ = State::Idle;
    return false;
  }
  postListenerCall();
  return true;
}

void AudioQueue::stop(bool immediate) {
  State state;
  {
    std::lock_guard lock(mutex_);
    state = state_;
  }
  if (state == State::Idle || state == State::Disposed) return;
  if (immediate) {
    stream_->stop();
    {
      std::lock_guard lock(mutex_);
      state_ = State::Idle;
      fifo_.clear();
      cuts_.clear();
      unqueueAllLocked();
      lost_ = false;
      drainDone_ = false;
      ++epoch_;
    }
    postListenerCall();
    return;
  }
  if (state == State::Draining) return;
  if (direction_ == AudioDirection::Input) {
    // Everything captured up to now is still delivered, then the queue stops.
    stream_->captureUntilNow();
    stream_->stop();
    {
      std::lock_guard lock(mutex_);
      state_ = State::Draining;
    }
    requestService();
    return;
  }
  bool done;
  {
    std::lock_guard lock(mutex_);
    state_ = State::Draining;
    if (enqueued_.empty()) drainDone_ = true;
    done = drainDone_;
  }
  if (done) requestService();
}

void AudioQueue::dispose() {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Disposed) return;
  }
  stream_->stop();
  {
    std::lock_guard lock(mutex_);
    state_ = State::Disposed;
    fifo_.clear();
    cuts_.clear();
    unqueueAllLocked();
    ++epoch_;
  }
  listeners_.clear();
  buffers_.clear();
}

bool AudioQueue::isRunning() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Running || state_ == State::Draining;
}

bool AudioQueue::isDisposed() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Disposed;
}

AudioQueue::ListenerId AudioQueue::addRunningListener(RunningListener listener) {
  if (!listener || isDisposed()) return 0;
  const ListenerId id = nextListenerId_++;
  listeners_.emplace(id, std::make_shared<RunningListener>(std::move(listener)));
  return id;
}

void AudioQueue::removeRunningListener(ListenerId id) { listeners_.erase(id); }

std::size_t AudioQueue::enqueuedCount() const {
  std::lock_guard lock(mutex_);
  return enqueued_.size();
}

std::uint64_t AudioQueue::droppedSamples() const {
  std::lock_guard lock(mutex_);
  return fifo_.dropped();
}

// --- device side ---

void AudioQueue::captured(std::span<const std::int16_t> samples) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Running) return;
  fifo_.push(samples);
}

void AudioQueue::endBuffer() {
  std::lock_guard lock(mutex_);
  if (state_ != State::Running) return;
  const std::uint64_t end = fifo_.headIndex() + fifo_.size();
  if (fifo_.size() > 0 && (cuts_.empty() || cuts_.back() < end)) cuts_.push_back(end);
}

std::size_t AudioQueue::render(std::span<std::int16_t> out) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Running && state_ != State::Draining) {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    return 0;
  }
  std::size_t i = 0;
  while (i < out.size() && !enqueued_.empty()) {
    AudioBuffer* buffer = enqueued_.front();
    const std::size_t total = buffer->byteSize / 2;
    if (renderOffset_ == 0) buffer->startTime = startedAt_ + static_cast<double>(renderedSamples_) / format_.sampleRate;
    const std::size_t n = std::min(total - renderOffset_, out.size() - i);
    std::copy_n(buffer->samples().begin() + static_cast<std::ptrdiff_t>(renderOffset_), n, out.begin() + i);
    i += n;
    renderOffset_ += n;
    renderedSamples_ += n;
    if (renderOffset_ >= total) {
      enqueued_.pop_front();
      played_.push_back(buffer);
      renderOffset_ = 0;
    }
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), std::int16_t{0});
  renderedSamples_ += out.size() - i;
  if (state_ == State::Draining && enqueued_.empty()) drainDone_ = true;
  return i;
}

void AudioQueue::requestService() {
  {
    std::lock_guard lock(mutex_);
    if (servicePosted_ || state_ == State::Disposed) return;
    servicePosted_ = true;
  }
  post([](AudioQueue& queue) {
    {
      std::lock_guard lock(queue.mutex_);
      queue.servicePosted_ = false;
    }
    queue.service();
  });
}

void AudioQueue::service() {
  auto self = weak_from_this().lock();
  if (!self || servicing_) return;  // going away, or a callback turned the loop nested
  servicing_ = true;
  bool lost;
  {
    std::lock_guard lock(mutex_);
    lost = lost_ && (state_ == State::Running || state_ == State::Draining);
  }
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
    AudioBuffer* buffer = nullptr;
    std::size_t n = 0;
    double time = 0;
    {
      std::lock_guard lock(mutex_);
      if (state_ != State::Running && state_ != State::Draining) return;
      if (enqueued_.empty()) break;
      buffer = enqueued_.front();
      std::size_t want = buffer->capacity() / 2;
      // Cuts behind the head were lost to an overflow of the ring.
      while (!cuts_.empty() && cuts_.front() <= fifo_.headIndex()) cuts_.pop_front();
      bool cut = false;
      if (!cuts_.empty() && cuts_.front() - fifo_.headIndex() <= want) {
        want = static_cast<std::size_t>(cuts_.front() - fifo_.headIndex());
        cut = true;
      }
      if (fifo_.size() >= want) {
        if (cut) cuts_.pop_front();
        n = want;
      } else if (state_ == State::Draining && fifo_.size() > 0) {
        n = fifo_.size();  // the last partial period
      } else {
        break;
      }
      enqueued_.pop_front();
      buffer->enqueued_ = false;
      time = startedAt_ + static_cast<double>(fifo_.headIndex() - fifoBase_) / format_.sampleRate;
      fifo_.pop(buffer->writableSamples().first(n));
    }
    buffer->byteSize = n * 2;
    buffer->packetCount = static_cast<std::uint32_t>(n);
    buffer->startTime = time;
    callback_(*this, *buffer);  // may enqueue, free, stop or dispose
  }
  bool drained;
  {
    std::lock_guard lock(mutex_);
    drained = state_ == State::Draining;
  }
  if (drained) finishStop();
}

void AudioQueue::serviceOutput() {
  for (;;) {
    AudioBuffer* buffer = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (state_ != State::Running && state_ != State::Draining) return;
      if (played_.empty()) break;
      buffer = played_.front();
      played_.pop_front();
      buffer->enqueued_ = false;
    }
    callback_(*this, *buffer);
  }
  bool drained;
  {
    std::lock_guard lock(mutex_);
    drained = state_ == State::Draining && drainDone_;
  }
  if (drained) finishStop();
}

void AudioQueue::finishStop() {
  stream_->stop();
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Disposed || state_ == State::Idle) return;
    state_ = State::Idle;
    fifo_.clear();
    cuts_.clear();
    unqueueAllLocked();
    lost_ = false;
    drainDone_ = false;
  }
  postListenerCall();
}

void AudioQueue::deviceStopped() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Running && state_ != State::Draining) return;
    lost_ = true;
  }
  requestService();
}

std::shared_ptr<void> AudioQueue::keepAlive() { return weak_from_this().lock(); }

void AudioQueue::unqueueAllLocked() {
  for (AudioBuffer* b : enqueued_) b->enqueued_ = false;
  for (AudioBuffer* b : played_) b->enqueued_ = false;
  enqueued_.clear();
  played_.clear();
  renderOffset_ = 0;
}

void AudioQueue::postListenerCall() {
  const std::uint64_t epoch = epoch_.load();
  post([epoch](AudioQueue& queue) {
    if (queue.epoch_.load() == epoch) queue.callListeners();
  });
}

void AudioQueue::callListeners() {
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
  loop->perform([weak = weak_from_this(), fn = std::move(fn)] {
    if (auto queue = weak.lock()) fn(*queue);
  });
}

}  // namespace zuvo::platform
