/*
 * Makes a non-blocking TCP connection and turns socket readiness on a run loop into stream events.
 * open() gets the addresses at once or from a worker, beginConnect() and connectNextLocked() start
 * a connect and register a loop source, and onFdEvent() finishes it, moves on to the next address
 * or reports data, end and errors. mutex_ guards the state and deliveryMutex_ is held around
 * handler calls; where both are needed, deliveryMutex_ comes first. mutex_ is released while the
 * handler runs, so the handler can call back into the pair. Methods ending in Locked expect mutex_
 * to be held.
 */
#include "platform/net/TcpStreamPair.h"

#include "platform/runloop/Thread.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zuvo::platform {

namespace {

// Keep-alive timing of the voice-over-IP service type: first probe after 60 s of quiet, then every
// 10 s; three unanswered probes end the connection.
constexpr int kKeepIdleSeconds = 60;
constexpr int kKeepIntervalSeconds = 10;
// On a quiet line a dead path is given up about 60 + 3 * 10 = 90 s after the last traffic.
constexpr int kKeepCount = 3;

// Errors that mean "try again later" and leave the connection usable; read(), write() and
// onFdEvent() treat other errno values as fatal.
bool isTransient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

}  // namespace

const char* streamEventName(StreamEvent event) {
  switch (event) {
    case StreamEvent::OpenCompleted: return "OpenCompleted";
    case StreamEvent::CanAcceptBytes: return "CanAcceptBytes";
    case StreamEvent::HasBytesAvailable: return "HasBytesAvailable";
    case StreamEvent::ErrorOccurred: return "ErrorOccurred";
    case StreamEvent::EndEncountered: return "EndEncountered";
  }
  return "?";
}

const char* streamStatusName(StreamStatus status) {
  switch (status) {
    case StreamStatus::NotOpen: return "NotOpen";
    case StreamStatus::Opening: return "Opening";
    case StreamStatus::Open: return "Open";
    case StreamStatus::AtEnd: return "AtEnd";
    case StreamStatus::Closed: return "Closed";
    case StreamStatus::Error: return "Error";
  }
  return "?";
}

TcpStreamPair::TcpStreamPair(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

TcpStreamPair::~TcpStreamPair() { close(); }

std::shared_ptr<TcpStreamPair> TcpStreamPair::create(std::string host, std::uint16_t port) {
  // The constructor is private, so make_shared cannot be used here.
  return std::shared_ptr<TcpStreamPair>(new TcpStreamPair(std::move(host), port));
}

std::shared_ptr<TcpStreamPair> TcpStreamPair::connect(std::string host, std::uint16_t port, RunLoop& loop,
                                                      EventHandler handler, RunLoopMode mode) {
  auto pair = create(std::move(host), port);
  pair->setEventHandler(std::move(handler));
  pair->open(loop, mode);
  return pair;
}

void TcpStreamPair::setEventHandler(EventHandler handler) {
  std::lock_guard l(mutex_);
  // After close() a new handler is discarded, so the pair does not keep the caller's objects
  // alive. A handler call already running goes on with its own copy.
  if (!closed_) handler_ = std::move(handler);
}

void TcpStreamPair::setVoipServiceType(bool enabled) {
  std::lock_guard l(mutex_);
  voip_ = enabled;
  applyOptionsLocked();
}

bool TcpStreamPair::isVoipServiceType() const {
  std::lock_guard l(mutex_);
  return voip_;
}

void TcpStreamPair::applyOptionsLocked() {
  // Without a socket the choice just stays in voip_; connectNextLocked() calls this again for each
  // socket it makes.
  if (fd_ < 0) return;
  const int on = voip_ ? 1 : 0;
  setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  if (voip_) {
    setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof(kKeepIdleSeconds));
    setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof(kKeepIntervalSeconds));
    setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof(kKeepCount));
  }
}

bool TcpStreamPair::open(RunLoop& loop, RunLoopMode mode) {
  std::shared_ptr<RunLoop> loopPtr;
  try {
    // Throws when no shared_ptr owns the loop. The pair keeps a strong reference, so the loop
    // outlives the queued work and the source.
    loopPtr = loop.shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    return false;
  }
  std::unique_lock lock(mutex_);
  // A pair opens once: even after an error or an end the status never returns to NotOpen, so a new
  // connection needs a new pair.
  if (closed_ || status_ != StreamStatus::NotOpen) return false;
  loop_ = loopPtr;
  mode_ = mode;
  status_ = StreamStatus::Opening;
  // Queued work holds only a weak reference, so dropping the last outside reference abandons the
  // connect instead of keeping the pair alive.
  std::weak_ptr<TcpStreamPair> weak = weak_from_this();
  if (auto numeric = SocketAddress::numeric(host_, port_)) {
    std::vector<SocketAddress> addresses{*numeric};
    // beginConnect() locks mutex_ itself and the mutex is not recursive, so it must be released
    // first.
    lock.unlock();
    if (loopPtr->isCurrent()) {
      // Even on this direct path the handler is not called from inside open(): a failure is queued
      // by failLocked() and success arrives through the source.
      beginConnect(std::move(addresses), {});
    } else {
      loopPtr->perform([weak, addresses] {
        if (auto self = weak.lock()) self->beginConnect(addresses, {});
      });
    }
    return true;
  }
  // A name: the resolver may block for seconds, so it runs on a worker and hands its answer back
  // to the loop's thread.
  const std::string host = host_;
  const std::uint16_t port = port_;
  lock.unlock();
  WorkQueue::global().async([weak, host, port, loopPtr] {
    std::string error;
    auto addresses = SocketAddress::resolve(host, port, SOCK_STREAM, &error);
    if (weak.expired()) return;
    loopPtr->perform([weak, addresses = std::move(addresses), error] {
      if (auto self = weak.lock()) self->beginConnect(addresses, error);
    });
  });
  return true;
}

void TcpStreamPair::beginConnect(std::vector<SocketAddress> addresses, std::string resolveError) {
  std::unique_lock lock(mutex_);
  // close() may have run while the name was being resolved or the call was queued; then the answer
  // is dropped.
  if (closed_ || status_ != StreamStatus::Opening) return;
  if (addresses.empty()) {
    failLocked(EHOSTUNREACH, "cannot resolve " + host_ + ": " + resolveError);
    return;
  }
  addresses_ = std::move(addresses);
  nextAddress_ = 0;
  // error_ holds the errno of the last address that failed at once. The call queued by
  // failLocked() tells the handler.
  if (!connectNextLocked()) failLocked(error_ ? error_ : ECONNREFUSED, {});
}

// Tries addresses from nextAddress_ on until one connect is under way. The index survives between
// calls: with two addresses, a later refusal of the first brings onFdEvent() back here, and the
// loop goes on at index 1.
bool TcpStreamPair::connectNextLocked() {
  while (nextAddress_ < addresses_.size()) {
    const SocketAddress addr = addresses_[nextAddress_++];
    const int fd = ::socket(addr.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error_ = errno;
      continue;
    }
    fd_ = fd;
    // A new socket can get the descriptor number of the one just closed, so the number cannot tell
    // their events apart; the generation can.
    const unsigned generation = ++generation_;
    applyOptionsLocked();
    const int rc = ::connect(fd_, addr.data(), addr.size());
    // An interrupted connect goes on in the background just like EINPROGRESS, so both wait for the
    // socket to become writable.
    if (rc == 0 || errno == EINPROGRESS || errno == EINTR) {
      peer_ = addr;
      std::weak_ptr<TcpStreamPair> weak = weak_from_this();
      // Writable means the connect finished, one way or the other.
      source_ = loop_->addFdSource(
          fd_, kFdWritable,
          [weak, generation](unsigned events) {
            if (auto self = weak.lock()) self->onFdEvent(generation, events);
          },
          mode_);
      return true;
    }
    // Saved before closing the socket, because close() may overwrite errno.
    error_ = errno;
    closeSocketLocked();
  }
  return false;
}

void TcpStreamPair::onFdEvent(unsigned generation, unsigned events) {
  // Held for the whole event, so a close() on another thread cannot return between the checks and
  // the handler call.
  std::lock_guard delivery(deliveryMutex_);
  std::unique_lock lock(mutex_);
  // Must be asked again after each deliver() that is followed by more work, since the handler may
  // have closed the pair or a failed write may have dropped the socket.
  auto current = [&] { return !closed_ && generation == generation_ && fd_ >= 0; };
  if (!current()) return;

  if (status_ == StreamStatus::Opening) {
    int err = 0;
    socklen_t len = sizeof(err);
    // The outcome of a non-blocking connect is read from SO_ERROR: 0 means connected or still in
    // progress, and the next line tells these apart.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0 && !(events & kFdWritable)) return;
    if (err != 0) {
      error_ = err;
      closeSocketLocked();
      if (connectNextLocked()) return;
      failLocked(err, {});
      // The error is delivered right here, so the call queued by failLocked() must find the flag
      // clear; otherwise the handler would hear of it twice.
      errorPending_ = false;
      deliver(lock, StreamEvent::ErrorOccurred);
      return;
    }
    status_ = StreamStatus::Open;
    wantWritable_ = false;
    // An idle connected socket is nearly always writable, so keeping write interest would wake the
    // loop every turn for nothing.
    if (source_) source_->setEvents(kFdReadable);
    deliver(lock, StreamEvent::OpenCompleted);
    if (!current()) return;
    deliver(lock, StreamEvent::CanAcceptBytes);
    return;
  }

  if (status_ != StreamStatus::Open && status_ != StreamStatus::AtEnd) return;

  if (events & kFdError) {
    int err = 0;
    socklen_t len = sizeof(err);
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      failLocked(err, {});
      errorPending_ = false;
      deliver(lock, StreamEvent::ErrorOccurred);
      return;
    }
  }
  if ((events & kFdWritable) && wantWritable_) {
    // Cleared before the handler runs, so a write() inside it can ask for the next CanAcceptBytes.
    wantWritable_ = false;
    if (source_) source_->setEvents(kFdReadable);
    deliver(lock, StreamEvent::CanAcceptBytes);
    if (!current()) return;
  }
  if ((events & (kFdReadable | kFdHangup | kFdError)) && !endDelivered_) {
    std::uint8_t probe;
    // Peeks at one byte to tell data from end or error. The byte stays queued for read().
    const ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      deliver(lock, StreamEvent::HasBytesAvailable);
    } else if (n == 0) {
      endDelivered_ = true;
      status_ = StreamStatus::AtEnd;
      if (source_) {
        // A socket at its end stays readable for good, so the source would fire every turn. The
        // descriptor stays open, because the peer may have closed only its sending side and
        // write() is still allowed.
        source_->remove();
        source_.reset();
      }
      deliver(lock, StreamEvent::EndEncountered);
    } else if (!isTransient(errno)) {
      failLocked(errno, {});
      errorPending_ = false;
      deliver(lock, StreamEvent::ErrorOccurred);
    }
  }
}

// Moves to Error and drops the socket, after which read() and write() return -1. An empty text is
// replaced by the system's message for the error number.
void TcpStreamPair::failLocked(int error, std::string text) {
  status_ = StreamStatus::Error;
  error_ = error;
  errorText_ = text.empty() ? std::string(std::strerror(error)) : std::move(text);
  closeSocketLocked();
  errorPending_ = true;
  // Delivered at the loop's next turn (the caller on the loop's thread may deliver it at once and
  // clear the flag).
  if (loop_) {
    std::weak_ptr<TcpStreamPair> weak = weak_from_this();
    // The source is gone by now, so the event needs its own call on the loop. This also lets
    // read() and write() fail on other threads while the handler still runs on the loop's thread.
    loop_->perform([weak] {
      if (auto self = weak.lock()) self->deliverPendingError();
    });
  }
}

void TcpStreamPair::deliverPendingError() {
  std::lock_guard delivery(deliveryMutex_);
  std::unique_lock lock(mutex_);
  if (closed_ || !errorPending_) return;
  errorPending_ = false;
  deliver(lock, StreamEvent::ErrorOccurred);
}

// Takes and returns with the lock held but releases it around the call, so state read before it
// may be stale afterwards. The copy keeps the running handler alive if it closes the pair or
// replaces itself.
void TcpStreamPair::deliver(std::unique_lock<std::mutex>& lock, StreamEvent event) {
  EventHandler handler = handler_;
  if (!handler) return;
  lock.unlock();
  handler(*this, event);
  lock.lock();
}

void TcpStreamPair::requestWritableLocked() {
  if (!source_ || wantWritable_) return;  // no events any more, or already asked for
  wantWritable_ = true;
  source_->setEvents(kFdReadable | kFdWritable);  // any thread may change a source's events
}

std::ptrdiff_t TcpStreamPair::read(std::span<std::uint8_t> buffer) {
  std::lock_guard l(mutex_);
  if (fd_ < 0 || (status_ != StreamStatus::Open && status_ != StreamStatus::AtEnd)) return -1;
  // A zero-length recv() would return 0 and be mistaken for the end of the stream.
  if (buffer.empty()) return kWouldBlock;
  const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (n > 0) return n;
  if (n == 0) {
    // The source is left in place, so onFdEvent() still sees the end and delivers EndEncountered
    // once.
    status_ = StreamStatus::AtEnd;
    return 0;
  }
  if (isTransient(errno)) return kWouldBlock;
  failLocked(errno, {});
  return -1;
}

std::ptrdiff_t TcpStreamPair::write(std::span<const std::uint8_t> bytes) {
  std::lock_guard l(mutex_);
  if (fd_ < 0 || (status_ != StreamStatus::Open && status_ != StreamStatus::AtEnd)) return -1;
  // An empty write sends nothing but still asks for a CanAcceptBytes event.
  if (bytes.empty()) {
    requestWritableLocked();
    return 0;
  }
  // The socket may take only part: of 10000 bytes it might accept 4000, and the caller must offer
  // the other 6000 again. MSG_NOSIGNAL turns a broken connection into an error instead of a
  // SIGPIPE that could end the process.
  const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0 || isTransient(errno)) {
    requestWritableLocked();
    return n >= 0 ? n : 0;
  }
  failLocked(errno, {});
  return -1;
}

void TcpStreamPair::closeSocketLocked() {
  if (source_) {
    // Removed before the descriptor is closed, so the loop does not go on watching a number the
    // system may hand out again.
    source_->remove();
    source_.reset();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  wantWritable_ = false;
}

void TcpStreamPair::close() {
  // Waits for a handler call in progress on the loop's thread (re-entrant on that thread).
  std::lock_guard delivery(deliveryMutex_);
  EventHandler dropped;
  {
    std::lock_guard l(mutex_);
    if (closed_) return;
    closed_ = true;
    status_ = StreamStatus::Closed;
    errorPending_ = false;
    closeSocketLocked();
    dropped = std::move(handler_);
    handler_ = nullptr;
  }
  // `dropped` (which may hold the last reference to objects of the caller) goes out of scope here,
  // outside the lock.
}

StreamStatus TcpStreamPair::status() const {
  std::lock_guard l(mutex_);
  return status_;
}

int TcpStreamPair::errorCode() const {
  std::lock_guard l(mutex_);
  // While addresses are still being tried, error_ may hold the failure of an earlier one, so it is
  // shown only in the Error state.
  return status_ == StreamStatus::Error ? error_ : 0;
}

std::string TcpStreamPair::errorText() const {
  std::lock_guard l(mutex_);
  return status_ == StreamStatus::Error ? errorText_ : std::string();
}

SocketAddress TcpStreamPair::peerAddress() const {
  std::lock_guard l(mutex_);
  // peer_ is set when a connect starts, so it is hidden until that connect has succeeded.
  return status_ == StreamStatus::Open || status_ == StreamStatus::AtEnd ? peer_ : SocketAddress();
}

SocketAddress TcpStreamPair::localAddress() const {
  std::lock_guard l(mutex_);
  if (fd_ < 0) return {};
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return SocketAddress(reinterpret_cast<sockaddr*>(&ss), len);
}

int TcpStreamPair::nativeHandle() const {
  std::lock_guard l(mutex_);
  return fd_;
}

}  // namespace zuvo::platform
