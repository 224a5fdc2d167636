/*
 * Wraps a non-blocking UDP socket that is read either by polling in receive() or by a handler on a
 * run loop. openLocked() makes and binds the descriptor, attachLocked() registers it with the
 * loop, and onFdEvent() takes one datagram per call and passes it on. The bind address, peer,
 * buffer sizes and attachment are stored apart from the descriptor, which lets reopen() rebuild
 * it. mutex_ guards this state, while deliveryMutex_ is held around handler calls and is taken
 * first where both are needed.
 */
#include "platform/net/UdpSocket.h"

#include "platform/base/Clock.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zuvo::platform {

namespace {

bool isTransient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// The longest a receive() blocks in poll before it looks at the clock and the socket again.
constexpr int kPollSliceMillis = 10;

}  // namespace

std::shared_ptr<UdpSocket> UdpSocket::create() { return std::shared_ptr<UdpSocket>(new UdpSocket()); }

// onFdEvent() runs under a strong reference taken by the source's callback, so this cannot run in
// the middle of an event.
UdpSocket::~UdpSocket() { close(); }

bool UdpSocket::open(IpFamily family, const std::string& localHost, std::uint16_t localPort) {
  std::lock_guard delivery(deliveryMutex_);
  std::lock_guard l(mutex_);
  // closeLocked() keeps the handler and loop, so a socket that was attached is attached again
  // below. The peer is forgotten, unlike in reopen().
  closeLocked();
  peer_.reset();
  family_ = family;
  localHost_ = localHost;
  localPort_ = localPort;
  if (!openLocked(family, localHost, localPort)) return false;
  if (loop_ && handler_) attachLocked();
  return true;
}

// Expects the old descriptor to be closed already, since fd_ is overwritten. fd_ is set only after
// a successful bind, so a failure leaves the socket closed.
bool UdpSocket::openLocked(IpFamily family, const std::string& localHost, std::uint16_t localPort) {
  const int af = family == IpFamily::V6 ? AF_INET6 : AF_INET;
  SocketAddress bindAddr;
  if (localHost.empty()) {
    bindAddr = *SocketAddress::numeric(af == AF_INET6 ? "::" : "0.0.0.0", localPort);
  } else {
    auto a = SocketAddress::numeric(localHost, localPort);
    if (!a || a->family() != af) return false;
    bindAddr = *a;
  }
  const int fd = ::socket(af, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (af == AF_INET6) {
    const int only = 1;
    // Keeps an IPv6 socket bound to "::" from also taking IPv4 traffic, so an IPv4 socket can use
    // the same port beside it.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
  }
  if (::bind(fd, bindAddr.data(), bindAddr.size()) != 0) {
    ::close(fd);
    return false;
  }
  if (receiveBufferBytes_ > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes_, sizeof(int));
  if (sendBufferBytes_ > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes_, sizeof(int));
  fd_ = fd;
  // Makes events meant for an earlier descriptor recognisable, even if the new one has the same
  // number.
  ++generation_;
  return true;
}

bool UdpSocket::connect(const std::string& host, std::uint16_t port) {
  std::lock_guard l(mutex_);
  if (fd_ < 0) return false;
  auto addr = SocketAddress::numeric(host, port);
  const int af = family_ == IpFamily::V6 ? AF_INET6 : AF_INET;
  if (!addr || addr->family() != af) return false;
  // Sends nothing for UDP: it fixes the destination for send() and filters what is received. The
  // peer is stored only on success, for reopen() to use.
  if (::connect(fd_, addr->data(), addr->size()) != 0) return false;
  peer_ = *addr;
  return true;
}

bool UdpSocket::reopen(RunLoop* loop) {
  std::lock_guard delivery(deliveryMutex_);
  std::lock_guard l(mutex_);
  if (loop) {
    try {
      loop_ = loop->shared_from_this();
    } catch (const std::bad_weak_ptr&) {
      // Returns before anything is closed, so the current descriptor goes on working.
      return false;
    }
  }
  // Closed before the new bind, so a fixed local port is free again. If a later step fails, the
  // socket stays closed but its settings, peer and handler remain for another reopen().
  closeLocked();
  if (!openLocked(family_, localHost_, localPort_)) return false;
  if (peer_ && ::connect(fd_, peer_->data(), peer_->size()) != 0) {
    closeLocked();
    return false;
  }
  if (loop_ && handler_) attachLocked();
  return true;
}

bool UdpSocket::setBufferSizes(int receiveBytes, int sendBytes) {
  std::lock_guard l(mutex_);
  receiveBufferBytes_ = receiveBytes;
  sendBufferBytes_ = sendBytes;
  // False here only means nothing could be applied yet; the stored sizes are used by the next
  // open.
  if (fd_ < 0) return false;
  bool ok = true;
  // The call stands before "&& ok" so that both sizes are tried even if the first fails. A size of
  // 0 or less leaves the system's setting alone.
  if (receiveBytes > 0) ok = setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof(int)) == 0 && ok;
  if (sendBytes > 0) ok = setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof(int)) == 0 && ok;
  return ok;
}

std::ptrdiff_t UdpSocket::send(std::span<const std::uint8_t> bytes) {
  std::lock_guard l(mutex_);
  if (fd_ < 0 || !peer_) return -1;
  // A full send buffer also gives -1, with EAGAIN in errno; the datagram is not queued for later.
  // An empty span sends an empty datagram and returns 0.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::ptrdiff_t UdpSocket::sendTo(std::span<const std::uint8_t> bytes, const SocketAddress& to) {
  std::lock_guard l(mutex_);
  if (fd_ < 0 || !to.isValid()) return -1;
  return ::sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, to.data(), to.size());
}

// Tries the socket before looking at the time, so a timeout of 0 still makes one attempt. The
// returned bytes point into the caller's buffer.
Datagram UdpSocket::receive(std::span<std::uint8_t> buffer, double timeoutSeconds) {
  Clock& clock = currentClock();
  const double deadline = clock.monotonic() + std::max(0.0, timeoutSeconds);
  for (;;) {
    int fd;
    {
      std::lock_guard l(mutex_);
      // Also how a waiting call ends when another thread closes the socket: close() does not wait
      // for receive(), which finds this on its next pass.
      if (fd_ < 0) return Datagram{{}, 0, {}, EBADF};
      sockaddr_storage from{};
      socklen_t fromLen = sizeof(from);
      // MSG_TRUNC makes the result the datagram's full length: 1500 bytes into a 1000-byte buffer
      // give n = 1500 and taken = 1000, so truncated() is true.
      const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n >= 0) {
        const std::size_t taken = std::min(static_cast<std::size_t>(n), buffer.size());
        return Datagram{buffer.first(taken), static_cast<std::size_t>(n),
                        SocketAddress(reinterpret_cast<sockaddr*>(&from), fromLen), 0};
      }
      if (!isTransient(errno)) return Datagram{{}, 0, {}, errno};
      // The wait below runs without the lock, so send() and close() are not held up. The poll
      // result is ignored; the next pass reads fd_ afresh and decides.
      fd = fd_;
    }
    const int left = clock.pollTimeoutMillis(deadline);
    if (left == 0) return Datagram{{}, 0, {}, EAGAIN};
    // In slices: a manual clock only moves by advance(), and the socket may be closed meanwhile.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, left < 0 ? kPollSliceMillis : std::min(left, kPollSliceMillis));
  }
}

bool UdpSocket::attach(RunLoop& loop, DatagramHandler handler, std::size_t maxDatagramBytes, RunLoopMode mode) {
  std::shared_ptr<RunLoop> loopPtr;
  try {
    loopPtr = loop.shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    return false;
  }
  std::lock_guard delivery(deliveryMutex_);
  std::lock_guard l(mutex_);
  detachLocked();
  loop_ = std::move(loopPtr);
  handler_ = std::move(handler);
  // At least one byte, so onFdEvent() never reads into an empty buffer.
  maxDatagramBytes_ = std::max<std::size_t>(1, maxDatagramBytes);
  mode_ = mode;
  // On a closed socket the attachment is only stored and counts as success; a later open() or
  // reopen() registers it.
  return fd_ < 0 || attachLocked();
}

bool UdpSocket::attachLocked() {
  if (fd_ < 0 || !loop_) return false;
  if (source_) source_->remove();
  // Weak, so the loop's source does not keep the socket alive.
  std::weak_ptr<UdpSocket> weak = weak_from_this();
  const unsigned generation = generation_;
  source_ = loop_->addFdSource(
      fd_, kFdReadable,
      [weak, generation](unsigned) {
        if (auto self = weak.lock()) self->onFdEvent(generation);
      },
      mode_);
  return source_ != nullptr;
}

void UdpSocket::detach() {
  std::lock_guard delivery(deliveryMutex_);
  // Declared before the lock, so it is destroyed after mutex_ is released; objects freed along
  // with the handler may then call back into the socket.
  DatagramHandler dropped;
  std::lock_guard l(mutex_);
  dropped = std::move(handler_);
  detachLocked();
}

// Forgets the attachment for good, whereas closeLocked() drops only the source and keeps handler_
// and loop_ for the next descriptor.
void UdpSocket::detachLocked() {
  if (source_) {
    source_->remove();
    source_.reset();
  }
  handler_ = nullptr;
  loop_.reset();
}

bool UdpSocket::isAttached() const {
  std::lock_guard l(mutex_);
  // False while the socket is closed, even if a handler is stored for the next open.
  return source_ != nullptr;
}

void UdpSocket::onFdEvent(unsigned generation) {
  std::lock_guard delivery(deliveryMutex_);
  std::unique_lock lock(mutex_);
  // An event can still be on its way after the socket was re-opened, closed or detached.
  if (generation != generation_ || fd_ < 0 || !handler_) return;
  // A buffer of this call: the handler may re-open or re-attach while it reads the bytes.
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(maxDatagramBytes_);
  sockaddr_storage from{};
  socklen_t fromLen = sizeof(from);
  const ssize_t n = ::recvfrom(fd_, buffer->data(), buffer->size(), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLen);
  Datagram d;
  if (n < 0) {
    if (isTransient(errno)) return;
    // Socket errors, such as a refusal from the peer, go to the handler as a datagram with error
    // set, and the socket stays open.
    d.error = errno;
  } else {
    d.length = static_cast<std::size_t>(n);
    d.bytes = std::span<const std::uint8_t>(buffer->data(), std::min(d.length, buffer->size()));
    d.from = SocketAddress(reinterpret_cast<sockaddr*>(&from), fromLen);
  }
  // Called through a copy and without mutex_, so the handler may detach, close or re-attach while
  // it runs. The datagram's bytes are freed when this method returns, so a handler that needs them
  // later must copy them.
  DatagramHandler handler = handler_;
  lock.unlock();
  handler(*this, d);
}

void UdpSocket::close() {
  std::lock_guard delivery(deliveryMutex_);
  DatagramHandler dropped;
  std::lock_guard l(mutex_);
  // Must come before detachLocked(), which clears handler_ and would destroy it under the lock.
  dropped = std::move(handler_);
  detachLocked();
  closeLocked();
}

void UdpSocket::closeLocked() {
  if (source_) {
    source_->remove();
    source_.reset();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool UdpSocket::isOpen() const {
  std::lock_guard l(mutex_);
  return fd_ >= 0;
}

SocketAddress UdpSocket::localAddress() const {
  std::lock_guard l(mutex_);
  if (fd_ < 0) return {};
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  // After binding to port 0 this gives the port the system chose.
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  return SocketAddress(reinterpret_cast<sockaddr*>(&ss), len);
}

std::optional<SocketAddress> UdpSocket::peerAddress() const {
  std::lock_guard l(mutex_);
  // Stays set after close(), so a later reopen() connects to the same peer.
  return peer_;
}

int UdpSocket::nativeHandle() const {
  std::lock_guard l(mutex_);
  return fd_;
}

}  // namespace zuvo::platform
