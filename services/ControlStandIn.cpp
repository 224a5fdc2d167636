#include "services/ControlStandIn.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <limits>

#include "ProtoBuf/Framing.h"
#include "platform/base/Log.h"
#include "services/ServerMessages.h"
#include "services/SocketSetup.h"

namespace zuvo::services {
namespace {

constexpr const char* kTag = "control";
// Waits of the test hooks are bounded in real time.
constexpr double kHookWaitSeconds = 5.0;

platform::SystemClock& realClock() {
  static platform::SystemClock clock;
  return clock;
}

// A frame with a correct length prefix whose body is not a message: the reader stays in step.
std::vector<std::uint8_t> garbageFrame() { return {0x04, 0xFF, 0xFF, 0xFF, 0xFF}; }

// Writes into a scratch buffer big enough for the largest allowed frame, then cuts it to the
// written length. On failure out keeps the scratch size, so its content must not be sent.
bool serialize(const wire::control::ZuvoMessage& message, std::size_t maxBody, std::vector<std::uint8_t>& out) {
  out.resize(maxBody + wire::kMaxPrefixBytes);
  const auto w = wire::writeFrame(message, out);
  if (!w.ok()) return false;
  out.resize(w.bytesWritten);
  return true;
}

}  // namespace

ControlStandIn::ControlStandIn(ControlStandInOptions options)
    : options_(std::move(options)), switchboard_(options_.switchboard) {}

ControlStandIn::~ControlStandIn() { stop(); }

// A failed start leaves running_ false and can be tried again; a start while running changes
// nothing and reports success.
bool ControlStandIn::start(std::string& error) {
  std::lock_guard lock(mutex_);
  if (running_) return true;
  auto wake = std::make_shared<WakeEvent>();
  if (!wake->valid()) {
    error = "cannot make a wake-up event";
    return false;
  }
  // With options_.port 0 the first start stores the kernel's choice in port_, so a restart finds
  // it non-zero and asks for the same port again.
  const std::uint16_t wanted = port_.load() != 0 ? port_.load() : options_.port;
  listener_ = listenTcp(options_.bindAddress, wanted, error);
  if (!listener_) return false;
  port_ = localPort(listener_.get());
  wake_ = wake;
  clock_ = platform::currentClockPtr();
  // Advancing a manual clock does not by itself end a poll, so the listener wakes the loop to look
  // at due times again. The lambda holds its own reference to the event, which keeps it alive
  // whatever happens to wake_.
  if (clock_->isManual()) clockListener_ = clock_->addAdvanceListener([wake] { wake->signal(); });
  stopping_ = false;
  running_ = true;
  // The thread starts while the lock is held, so run() gets past its own lock only after start()
  // has returned.
  thread_ = std::thread([this] { run(); });
  return true;
}

void ControlStandIn::stop() {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  stopping_ = true;
  wake_->signal();
  // The loop must take the mutex to get out of poll and see stopping_; joining with the lock held
  // would deadlock.
  lock.unlock();
  thread_.join();
  lock.lock();
  // The loop has ended, so nothing else removes connections now; each one is counted as closed
  // just as closeConnection() would.
  for (auto& [id, c] : connections_) {
    switchboard_.connectionClosed(id);
    ++switchboard_.counters().connectionsClosed;
  }
  connections_.clear();
  listener_.reset();
  if (clockListener_ != 0) clock_->removeAdvanceListener(clockListener_);
  clockListener_ = 0;
  running_ = false;
  changed_.notify_all();
}

void ControlStandIn::run() {
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    applyListenerState();
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->second->closing) closeConnection(it->first);
      it = next;
    }
    fds.clear();
    ids.clear();
    fds.push_back({wake_->fd(), POLLIN, 0});
    const bool listening = listener_.valid();
    if (listening) fds.push_back({listener_.get(), POLLIN, 0});
    double earliest = std::numeric_limits<double>::infinity();
    for (auto& [id, c] : connections_) {
      short events = POLLIN;
      if (c->hasOutput()) {
        if (c->wantsWrite) {
          events |= POLLOUT;
        } else if (c->nextDue() < earliest) {
          earliest = c->nextDue();
        }
      }
      fds.push_back({c->fd(), events, 0});
      ids.push_back(id);
    }
    const int timeout = earliest == std::numeric_limits<double>::infinity() ? -1 : clock_->pollTimeoutMillis(earliest);
    ++turn_;
    changed_.notify_all();

    lock.unlock();
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    lock.lock();
    if (stopping_) break;
    if (ready < 0 && errno != EINTR) {
      platform::logError(kTag, "poll failed; stopping");
      break;
    }
    if (fds[0].revents != 0) wake_->drain();
    std::size_t first = 1;
    if (listening) {
      if (fds[1].revents & POLLIN) acceptAll();
      first = 2;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto it = connections_.find(ids[i]);
      if (it == connections_.end() || it->second->closing) continue;
      if (fds[first + i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(*it->second);
    }
    const double now = clock_->monotonic();
    for (auto& [id, c] : connections_) {
      if (!c->closing && c->hasOutput() && !c->flush(now, coalesce_)) c->closing = true;
      if (c->closeWhenFlushed && !c->hasOutput()) c->closing = true;
    }
  }
}

// Reopens on port_, so clients find the same port as before. If that fails, listener_ stays empty
// and the next pass tries again.
void ControlStandIn::applyListenerState() {
  if (refuse_ && listener_) {
    listener_.reset();
  } else if (!refuse_ && !listener_) {
    std::string error;
    listener_ = listenTcp(options_.bindAddress, port_.load(), error);
    if (!listener_) platform::logError(kTag, "cannot listen again: " + error);
  }
}

void ControlStandIn::acceptAll() {
  for (;;) {
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    UniqueFd owned(fd);
    ++switchboard_.counters().connectionsAccepted;
    // With 512 connections open, the 513th counts as both accepted and refused and gets no id.
    if (connections_.size() >= kMaxConnections) {
      ++switchboard_.counters().connectionsRefused;
      continue;
    }
    // Without this the kernel could hold back small writes and merge the single bytes of split
    // frames.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Ids count up and are not reused, unlike descriptors, so a late delivery cannot reach a newer
    // client by mistake.
    const std::uint64_t id = nextConnectionId_++;
    connections_[id] = std::make_unique<ControlConnection>(std::move(owned), id);
  }
}

// Does one recv per pass; poll reports the socket again if more is waiting, so one busy client
// cannot hold up the others.
void ControlStandIn::readFrom(ControlConnection& c) {
  std::uint8_t buffer[kReadBytes];
  const ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    c.closing = true;
    return;
  }
  c.reader().append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
  // One read may hold several frames; a partial last one stays in the reader until more bytes
  // come.
  for (;;) {
    const wire::FrameResult r = c.reader().next();
    if (r.status == wire::FrameStatus::NeedMore) return;
    Envelope message;
    if (r.status != wire::FrameStatus::Frame || wire::parseFrameBody(r.body, message) != wire::ParseStatus::Ok) {
      ++switchboard_.counters().malformedFrames;
      platform::logWarning(kTag, "malformed frame from connection " + std::to_string(c.id()) + "; closing it");
      c.closing = true;
      return;
    }
    handleFrame(c, message);
    if (c.closing) return;
  }
}

void ControlStandIn::handleFrame(ControlConnection& c, const Envelope& message) {
  ++switchboard_.counters().framesReceived;
  received_.push_back(message);
  while (received_.size() > kReceivedHistory) received_.pop_front();
  const bool wasRegistered = switchboard_.userOf(c.id()).has_value();
  deliver(switchboard_.handle(c.id(), message, clock_->nowMillis()));
  if (message.has_registerreqm() && closeAfterRegistration_) c.closeWhenFlushed = true;
  if (!wasRegistered || message.has_registerreqm()) changed_.notify_all();
}

void ControlStandIn::deliver(const std::vector<ControlSwitchboard::Delivery>& deliveries) {
  for (const auto& d : deliveries) {
    auto it = connections_.find(d.connection);
    // The switchboard keeps a number registered until closeConnection() runs, so it can still name
    // a connection that is marked; that message is dropped.
    if (it != connections_.end() && !it->second->closing) send(*it->second, d.message);
  }
}

void ControlStandIn::send(ControlConnection& c, const Envelope& message) {
  if (silent_) return;
  const double due = clock_->monotonic() + answerDelay_;
  std::vector<std::uint8_t> bytes;
  // The padded frame gets the same due time and is queued first, so it precedes the real one. The
  // default 2100 allows a body of up to 2116 bytes. It is not counted in framesSent.
  if (oversize_) {
    if (serialize(ServerMessages::padded(clock_->nowMillis(), oversizeBytes_), oversizeBytes_ + 16, bytes)) {
      enqueueFrame(c, std::move(bytes), due);
    }
  }
  if (garbage_) {
    bytes = garbageFrame();
  } else if (!serialize(message, wire::kMaxReceiveBodyBytes, bytes)) {
    platform::logWarning(kTag, "frame not sent: over the client's size limit");
    return;
  }
  enqueueFrame(c, std::move(bytes), due);
  ++switchboard_.counters().framesSent;
}

void ControlStandIn::enqueueFrame(ControlConnection& c, std::vector<std::uint8_t> bytes, double due) {
  if (split_) {
    // With a gap of 0.5, a three-byte frame is due at due, due + 0.5 and due + 1.0.
    for (std::size_t i = 0; i < bytes.size(); ++i) c.enqueue({bytes[i]}, due + splitGap_ * static_cast<double>(i));
  } else {
    c.enqueue(std::move(bytes), due);
  }
  if (c.queuedBytes() > kMaxQueuedBytes) {
    platform::logWarning(kTag, "connection " + std::to_string(c.id()) + " does not read; closing it");
    // Only marked, because callers up the stack still use c.
    c.closing = true;
  }
}

// The id is taken by value because the map key dies with the erase. The switchboard is told too,
// so each connection it names exists in connections_; the at() lookups elsewhere depend on this.
void ControlStandIn::closeConnection(std::uint64_t id) {
  switchboard_.connectionClosed(id);
  connections_.erase(id);
  ++switchboard_.counters().connectionsClosed;
  changed_.notify_all();
}

// Returns at once on the loop thread, which would otherwise wait for itself. With turn_ at 7 it
// waits for 8, which the loop reaches only after applying the changes made under this lock.
void ControlStandIn::awaitTurn(std::unique_lock<std::mutex>& lock) {
  if (!running_ || std::this_thread::get_id() == thread_.get_id()) return;
  const std::uint64_t target = turn_ + 1;
  wake_->signal();
  realClock().waitUntil(lock, changed_, realClock().monotonic() + kHookWaitSeconds,
                        [&] { return turn_ >= target || !running_ || stopping_; });
}

// --- knobs ---

void ControlStandIn::setAnswerDelay(double seconds) {
  std::lock_guard lock(mutex_);
  // Frames already queued keep their due time; a negative delay counts as none.
  answerDelay_ = seconds > 0 ? seconds : 0;
}

void ControlStandIn::setRefuseConnections(bool on) {
  std::unique_lock lock(mutex_);
  refuse_ = on;
  awaitTurn(lock);
}

void ControlStandIn::setSplitWrites(bool on, double gapSeconds) {
  std::lock_guard lock(mutex_);
  split_ = on;
  splitGap_ = gapSeconds > 0 ? gapSeconds : 0;
}

void ControlStandIn::setOversizeFrames(bool on, std::size_t bodyBytes) {
  std::lock_guard lock(mutex_);
  oversize_ = on;
  oversizeBytes_ = bodyBytes;
}

void ControlStandIn::setReducedRedundancy(bool on) {
  std::lock_guard lock(mutex_);
  switchboard_.config().reducedRedundancy = on;
}

void ControlStandIn::dropConnections() {
  std::unique_lock lock(mutex_);
  for (auto& [id, c] : connections_) c->closing = true;
  awaitTurn(lock);
}

bool ControlStandIn::dropConnection(const std::string& userKey) {
  std::unique_lock lock(mutex_);
  auto id = switchboard_.connectionOf(userKey);
  if (!id) return false;
  connections_.at(*id)->closing = true;
  awaitTurn(lock);
  return true;
}

// --- test hooks ---

std::vector<std::string> ControlStandIn::registeredNumbers() const {
  std::lock_guard lock(mutex_);
  return switchboard_.registeredNumbers();
}

bool ControlStandIn::waitForRegistration(const std::string& userKey, double timeoutSeconds) const {
  std::unique_lock lock(mutex_);
  return realClock().waitUntil(lock, changed_, realClock().monotonic() + timeoutSeconds,
                               [&] { return switchboard_.connectionOf(userKey).has_value(); });
}

void ControlStandIn::addKnownUser(const UserNumber& user) {
  std::lock_guard lock(mutex_);
  switchboard_.addKnownUser(user);
}

bool ControlStandIn::injectFrames(const std::string& userKey, const std::vector<Envelope>& frames) {
  std::vector<std::uint8_t> all;
  for (const auto& f : frames) {
    std::vector<std::uint8_t> bytes;
    // The limit here is 1048576 bytes, not the client's, so frames too big for a client can be
    // injected. All frames are serialized first, so one failure means nothing is sent.
    if (!serialize(f, 1 << 20, bytes)) return false;
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return injectBytes(userKey, std::move(all));
}

bool ControlStandIn::injectBytes(const std::string& userKey, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  auto id = switchboard_.connectionOf(userKey);
  if (!id || !running_) return false;
  connections_.at(*id)->enqueue(std::move(bytes), clock_->monotonic());
  wake_->signal();
  return true;
}

bool ControlStandIn::endSession(std::int32_t sessionId) {
  std::lock_guard lock(mutex_);
  std::vector<ControlSwitchboard::Delivery> out;
  // clock_ is empty until the first start, while sessions can already be asked for.
  const std::int64_t now = clock_ ? clock_->nowMillis() : platform::currentClock().nowMillis();
  if (!switchboard_.endSession(sessionId, now, out)) return false;
  // When stopped, the session still ends, but there is no connection to tell.
  if (running_) {
    deliver(out);
    wake_->signal();
  }
  return true;
}

std::vector<ControlSessionInfo> ControlStandIn::sessions() const {
  std::lock_guard lock(mutex_);
  return switchboard_.sessions();
}

ControlCounters ControlStandIn::counters() const {
  std::lock_guard lock(mutex_);
  return switchboard_.counters();
}

std::vector<ControlStandIn::Envelope> ControlStandIn::receivedMessages() const {
  std::lock_guard lock(mutex_);
  return {received_.begin(), received_.end()};
}

std::size_t ControlStandIn::connectionCount() const {
  std::lock_guard lock(mutex_);
  // Includes connections that are marked but not yet removed by the loop.
  return connections_.size();
}

}  // namespace zuvo::services
