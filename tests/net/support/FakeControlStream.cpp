/*
 * Simulates a control stream without a socket. The test side changes status and queues inbound
 * bytes, while the client side reads and writes through the stream interface. Events are never
 * handled in the call that causes them: post() queues them on the run loop saved by open(), and
 * deliverNow() then calls the handler. mutex_ guards the state and is released before the handler
 * runs; deliveryMutex_ is held across the handler call so that close() can wait for it.
 */
#include "tests/net/support/FakeControlStream.h"

#include <algorithm>

#include "tests/net/support/WireFrames.h"

namespace zuvo::testing {

using platform::StreamEvent;
using platform::StreamStatus;

FakeControlStream::FakeControlStream(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

void FakeControlStream::setVoipServiceType(bool enabled) {
  std::lock_guard l(mutex_);
  voip_ = enabled;
}

bool FakeControlStream::open(platform::RunLoop& loop, EventHandler handler) {
  bool acceptedEarly = false;
  {
    std::lock_guard l(mutex_);
    // A stream opens at most once. A second open, or one after close(), returns false and leaves
    // the first loop and handler in place.
    if (opened_ || closed_) return false;
    opened_ = true;
    loop_ = loop.shared_from_this();
    handler_ = std::move(handler);
    acceptedEarly = acceptedBeforeOpen_;
    status_ = acceptedEarly ? StreamStatus::Open : StreamStatus::Opening;
  }
  // post() locks mutex_ itself and that mutex is not recursive, so the events go out after the
  // block above has ended.
  if (acceptedEarly) {
    post(StreamEvent::OpenCompleted);
    post(StreamEvent::CanAcceptBytes);
  }
  return true;
}

std::ptrdiff_t FakeControlStream::read(std::span<std::uint8_t> buffer) {
  std::lock_guard l(mutex_);
  if (status_ != StreamStatus::Open && status_ != StreamStatus::AtEnd) return -1;
  // Queued bytes can still be read after end(); 0 comes only once the queue is empty. With 10
  // bytes queued and a buffer of 4, reads return 4, 4 and 2, then kWouldBlock, or 0 at the end.
  if (inbound_.empty()) return status_ == StreamStatus::AtEnd ? 0 : platform::TcpStreamPair::kWouldBlock;
  const std::size_t n = std::min(buffer.size(), inbound_.size());
  std::copy_n(inbound_.begin(), n, buffer.begin());
  inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t FakeControlStream::write(std::span<const std::uint8_t> bytes) {
  std::lock_guard l(mutex_);
  if (status_ != StreamStatus::Open) return -1;
  // Only the accepted part is recorded: with a limit of 3, a write of 10 bytes stores 3 and
  // returns 3, and the caller must send the rest again.
  const std::size_t n = writeLimit_ ? std::min(*writeLimit_, bytes.size()) : bytes.size();
  written_.insert(written_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<std::ptrdiff_t>(n);
}

void FakeControlStream::close() {
  // Waits for a handler running on another thread; the mutex is recursive so that a handler can
  // close its own stream. It is taken before mutex_, as in deliverNow(), and the reverse order
  // could deadlock.
  std::lock_guard delivery(deliveryMutex_);
  // Declared before the guard of mutex_, so whatever the handler captured is destroyed after
  // mutex_ is released.
  EventHandler dropped;
  std::lock_guard l(mutex_);
  if (closed_) return;
  closed_ = true;
  status_ = StreamStatus::Closed;
  dropped = std::move(handler_);
  handler_ = nullptr;
}

StreamStatus FakeControlStream::status() const {
  std::lock_guard l(mutex_);
  return status_;
}

void FakeControlStream::post(StreamEvent event) {
  std::shared_ptr<platform::RunLoop> loop;
  {
    std::lock_guard l(mutex_);
    loop = loop_;
  }
  // Without an open there is no loop, and the event is dropped.
  if (!loop) return;
  // The queued task holds a reference, so the stream outlives it. This needs the stream to be
  // owned by a shared_ptr.
  loop->perform([self = shared_from_this(), event] { self->deliverNow(event); });
}

void FakeControlStream::deliverNow(StreamEvent event) {
  std::lock_guard delivery(deliveryMutex_);
  EventHandler handler;
  {
    std::lock_guard l(mutex_);
    if (closed_) return;
    // The copy keeps the function alive while it runs, even if it calls close(), which clears
    // handler_.
    handler = handler_;
  }
  if (handler) handler(event);
  if (event == StreamEvent::HasBytesAvailable) {
    bool again;
    {
      std::lock_guard l(mutex_);
      // A handler that leaves bytes unread is called again through the loop, not by recursion,
      // until the queue is empty or the stream is no longer Open.
      again = !closed_ && !inbound_.empty() && status_ == StreamStatus::Open;
    }
    if (again) post(StreamEvent::HasBytesAvailable);
  }
}

void FakeControlStream::accept() {
  {
    std::lock_guard l(mutex_);
    if (closed_) return;
    // A test may accept a stream the client has made but not opened yet: it comes up at the open.
    if (!opened_) {
      acceptedBeforeOpen_ = true;
      return;
    }
    status_ = StreamStatus::Open;
  }
  post(StreamEvent::OpenCompleted);
  post(StreamEvent::CanAcceptBytes);
}

void FakeControlStream::fireCanAcceptBytes() { post(StreamEvent::CanAcceptBytes); }

void FakeControlStream::deliver(const std::vector<std::uint8_t>& bytes) {
  {
    std::lock_guard l(mutex_);
    inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
  }
  post(StreamEvent::HasBytesAvailable);
}

void FakeControlStream::deliver(const wire::control::ZuvoMessage& message) { deliver(frameOf(message)); }

void FakeControlStream::fail() {
  {
    std::lock_guard l(mutex_);
    if (closed_) return;
    // The status changes before the event is queued, so reads and writes return -1 from here on,
    // even before the handler hears of the error.
    status_ = StreamStatus::Error;
  }
  post(StreamEvent::ErrorOccurred);
}

void FakeControlStream::end() {
  {
    std::lock_guard l(mutex_);
    if (closed_) return;
    status_ = StreamStatus::AtEnd;
  }
  post(StreamEvent::EndEncountered);
}

void FakeControlStream::setWriteLimit(std::optional<std::size_t> limit) {
  std::lock_guard l(mutex_);
  writeLimit_ = limit;
}

bool FakeControlStream::isOpened() const {
  std::lock_guard l(mutex_);
  return opened_;
}

bool FakeControlStream::isClosed() const {
  std::lock_guard l(mutex_);
  return closed_;
}

bool FakeControlStream::voip() const {
  std::lock_guard l(mutex_);
  return voip_;
}

std::vector<std::uint8_t> FakeControlStream::written() const {
  std::lock_guard l(mutex_);
  return written_;
}

std::vector<wire::control::ZuvoMessage> FakeControlStream::writtenMessages() const { return parseFrames(written()); }

std::size_t FakeControlStream::pendingInbound() const {
  std::lock_guard l(mutex_);
  return inbound_.size();
}

}  // namespace zuvo::testing
