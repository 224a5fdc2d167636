#include "services/MediaRelayStandIn.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "services/RelayDatagram.h"
#include "services/SocketSetup.h"

namespace zuvo::services {
namespace {

constexpr const char* kTag = "media";
// Datagrams read per loop turn at most, so a flood cannot starve the stop request.
constexpr int kReadsPerTurn = 256;

// Real time for waitForMember, whose timeout must run out even when the current clock is a manual
// one that nobody advances.
platform::SystemClock& realClock() {
  static platform::SystemClock clock;
  return clock;
}

}  // namespace

MediaRelayStandIn::MediaRelayStandIn(MediaRelayOptions options) : options_(std::move(options)) {}

// Destroying a joinable std::thread terminates the process, so the loop has to be joined before
// the members go away.
MediaRelayStandIn::~MediaRelayStandIn() { stop(); }

std::uint64_t MediaRelayStandIn::addressKey(const sockaddr_in& a) {
  return (static_cast<std::uint64_t>(a.sin_addr.s_addr) << 16) | a.sin_port;
}

bool MediaRelayStandIn::start(std::string& error) {
  std::lock_guard lock(mutex_);
  if (running_) return true;
  // Made before any member changes, so a failure here leaves the relay stopped as it was.
  auto wake = std::make_shared<WakeEvent>();
  if (!wake->valid()) {
    error = "cannot make a wake-up event";
    return false;
  }
  // port_ outlives stop(), so a restart asks for the number used before. With options_.port 0 the
  // first start might get 40123, and after a stop the next start then asks for 40123, not 0.
  const std::uint16_t wanted = port_.load() != 0 ? port_.load() : options_.port;
  socket_ = bindUdp(options_.bindAddress, wanted, error);
  if (!socket_) return false;
  port_ = localPort(socket_.get());
  // Sessions kept across a closed spell get their ports back.
  for (auto& [id, channel] : channels_) {
    if (channel.socket) continue;
    std::string channelError;
    // A session that cannot get its port back does not fail the start. It keeps its port number
    // without a socket, and the next stop and start tries again.
    channel.socket = bindUdp(options_.bindAddress, channel.port, channelError);
    if (!channel.socket) platform::logWarning(kTag, "session " + std::to_string(id) + ": " + channelError);
  }
  wake_ = std::move(wake);
  clock_ = platform::currentClockPtr();
  // Advancing a manual clock does not end a poll that is blocked in the kernel, so the listener
  // signals the event to make the loop look at its due times again. It holds its own shared
  // pointer, which keeps the event alive as long as the listener exists.
  if (clock_->isManual()) clockListener_ = clock_->addAdvanceListener([w = wake_] { w->signal(); });
  stopping_ = false;
  running_ = true;
  // The new thread blocks on mutex_ at the top of run() until this call returns, so it sees the
  // finished state.
  thread_ = std::thread([this] { run(); });
  return true;
}

void MediaRelayStandIn::stop() {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  stopping_ = true;
  wake_->signal();
  // The loop needs mutex_ to come out of its poll section and see stopping_; joining with the lock
  // held would deadlock.
  lock.unlock();
  thread_.join();
  lock.lock();
  if (clockListener_ != 0) clock_->removeAdvanceListener(clockListener_);
  clockListener_ = 0;
  socket_.reset();
  for (auto& [id, channel] : channels_) channel.socket.reset();
  // held_ stores iterators into scheduled_, so the two are emptied together. Datagrams still
  // waiting out a delay are discarded, not sent.
  scheduled_.clear();
  held_.clear();
  running_ = false;
  changed_.notify_all();
}

void MediaRelayStandIn::run() {
  pthread_setname_np(pthread_self(), kThreadName);  // so a benchmark can find its CPU time
  std::uint8_t buffer[kMaxDatagram];
  std::unique_lock lock(mutex_);
  double nextDue = std::numeric_limits<double>::infinity();
  std::vector<pollfd> fds;
  std::vector<std::int32_t> owners;  // the channel of each pollfd after the first (kSharedPort first)
  while (!stopping_) {
    // Rebuilt on each turn because sessions open and close between polls. owners runs one behind
    // fds, as the wake-up event has no owner: with sessions 7 and 9, fds is wake, shared, 7, 9 and
    // owners is 0, 7, 9, so fds[2] belongs to owners[1], session 7.
    fds.assign({{wake_->fd(), POLLIN, 0}, {socket_.get(), POLLIN, 0}});
    owners.assign({kSharedPort});
    for (const auto& [id, channel] : channels_) {
      if (!channel.socket) continue;
      fds.push_back({channel.socket.get(), POLLIN, 0});
      owners.push_back(id);
    }
    // With nothing scheduled the timeout is -1, which lets poll block until a datagram or a signal
    // arrives.
    const int timeout = nextDue == std::numeric_limits<double>::infinity() ? -1 : clock_->pollTimeoutMillis(nextDue);
    lock.unlock();
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    // errno is saved at once, since taking the lock again could overwrite it.
    const int pollError = ready < 0 ? errno : 0;
    lock.lock();
    if (stopping_) break;
    if (pollError != 0 && pollError != EINTR) {
      platform::logError(kTag, "poll failed; stopping");
      break;
    }
    // Flushing before reading lets overdue datagrams leave ahead of those about to be read. A
    // datagram whose reorder hold has run out thus goes alone instead of being paired with a late
    // neighbour.
    nextDue = flushDueLocked();
    // An event left signalled would make the next poll return at once, and the loop would spin.
    if (fds[0].revents != 0) wake_->drain();
    for (std::size_t k = 1; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      const std::int32_t owner = owners[k - 1];
      // A session may have ended while the lock was free: its socket is then gone, not read.
      Channel* channel = nullptr;
      if (owner != kSharedPort) {
        auto it = channels_.find(owner);
        if (it == channels_.end() || !it->second.socket) continue;
        channel = &it->second;
      }
      // The descriptor comes from the current state, not from fds[k], because that session may
      // have been closed during the poll and its number reused.
      const int fd = channel ? channel->socket.get() : socket_.get();
      for (int i = 0; i < kReadsPerTurn; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // recvfrom cuts a datagram longer than the buffer and discards the rest. A result of 0 is
        // a real, empty datagram and goes on to the handler.
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;  // would block, or an error queued by an earlier send: try again next turn
        if (len != sizeof from || from.sin_family != AF_INET) continue;
        const std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(n));
        if (channel) {
          onChannelDatagram(owner, *channel, from, datagram);
        } else {
          onDatagram(from, datagram);
        }
      }
    }
    // The handlers may have scheduled datagrams since the first flush. Without a fresh due time
    // the next poll could sleep past them.
    nextDue = flushDueLocked();
  }
}

void MediaRelayStandIn::onDatagram(const sockaddr_in& from, std::span<const std::uint8_t> datagram) {
  ++counters_.received;
  const auto kind = RelayDatagram::classify(datagram);
  if (kind == RelayDatagram::Kind::Punch) {
    ++counters_.punches;
    const std::string identity = RelayDatagram::punchIdentity(datagram);
    auto old = addresses_.find(identity);
    if (old != addresses_.end()) {
      auto owner = identities_.find(addressKey(old->second));
      if (owner != identities_.end() && owner->second == identity) identities_.erase(owner);
    }
    addresses_[identity] = from;
    identities_[addressKey(from)] = identity;
    changed_.notify_all();
    return;
  }
  if (!RelayDatagram::isVoice(kind)) {
    ++counters_.ignored;
    return;
  }
  ++counters_.voiceReceived;
  auto sender = identities_.find(addressKey(from));
  const auto session = sender == identities_.end() ? currentSession_.end() : currentSession_.find(sender->second);
  if (session == currentSession_.end()) {
    ++counters_.unknownSender;
    return;
  }
  if (dropByKnobLocked()) return;
  bool heard = false;
  for (const auto& member : sessions_[session->second]) {
    if (member == sender->second) continue;
    auto to = addresses_.find(member);
    if (to == addresses_.end() || addressKey(to->second) == addressKey(from)) continue;
    forwardLocked(kSharedPort, to->second, datagram);
    heard = true;
  }
  if (!heard && kind == RelayDatagram::Kind::TalkStart) ++counters_.talkStartsUnheard;
}

void MediaRelayStandIn::onChannelDatagram(std::int32_t sessionId, Channel& channel, const sockaddr_in& from,
                                          std::span<const std::uint8_t> datagram) {
  ++counters_.received;
  const auto kind = RelayDatagram::classify(datagram);
  if (kind == RelayDatagram::Kind::Punch) {
    ++counters_.punches;
    const std::string identity = RelayDatagram::punchIdentity(datagram);
    const auto& members = sessions_[sessionId];
    if (std::find(members.begin(), members.end(), identity) == members.end()) {
      ++counters_.strangerPunches;
      return;
    }
    auto old = channel.addresses.find(identity);
    if (old != channel.addresses.end()) channel.identities.erase(addressKey(old->second));
    channel.addresses[identity] = from;
    channel.identities[addressKey(from)] = identity;
    changed_.notify_all();
    return;
  }
  if (!RelayDatagram::isVoice(kind)) {
    ++counters_.ignored;
    return;
  }
  ++counters_.voiceReceived;
  auto sender = channel.identities.find(addressKey(from));
  if (sender == channel.identities.end()) {
    ++counters_.unknownSender;  // never joined this session
    return;
  }
  if (dropByKnobLocked()) return;
  bool heard = false;
  for (const auto& [identity, address] : channel.addresses) {
    if (identity == sender->second || addressKey(address) == addressKey(from)) continue;
    forwardLocked(sessionId, address, datagram);
    heard = true;
  }
  if (!heard && kind == RelayDatagram::Kind::TalkStart) ++counters_.talkStartsUnheard;
}

bool MediaRelayStandIn::dropByKnobLocked() {
  // A random number is drawn only when dropAll_ is off and the share is above zero, so an idle
  // knob leaves the process-wide sequence untouched.
  if (!dropAll_ && !(dropShare_ > 0 && platform::currentRandom().nextDouble() < dropShare_)) return false;
  ++counters_.dropped;
  return true;
}

void MediaRelayStandIn::forwardLocked(std::int32_t via, const sockaddr_in& to, std::span<const std::uint8_t> bytes) {
  auto& random = platform::currentRandom();
  // Garbage is sent directly, past delay and reorder, so with a delay set it arrives well before
  // the datagram it was drawn for.
  if (garbageShare_ > 0 && random.nextDouble() < garbageShare_) {
    const auto length = static_cast<std::size_t>(random.nextInt(1, static_cast<std::int64_t>(kMaxGarbageBytes)));
    const auto garbage = random.nextBytes(length);
    sendLocked(via, to, garbage);
    ++counters_.garbageSent;
  }
  const int copies = duplicate_ ? 2 : 1;
  counters_.duplicated += static_cast<std::uint64_t>(copies - 1);
  const double now = clock_->monotonic();
  for (int i = 0; i < copies; ++i) {
    if (reorder_) {
      // Pairs are formed per receiving address. With no delay, A forwarded at 10.00 is held until
      // 10.06; B at 10.02 finds it and both become due at 10.02. B is inserted first, and equal
      // keys in a multimap keep insertion order, so B leaves before A.
      const std::uint64_t key = addressKey(to);
      auto held = held_.find(key);
      if (held != held_.end()) {
        // The one held back goes out right behind this one.
        Scheduled earlier = std::move(held->second->second);
        scheduled_.erase(held->second);
        held_.erase(held);
        scheduleLocked(now + delay_, via, to, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        scheduleLocked(now + delay_, earlier.via, earlier.to, std::move(earlier.bytes));
        ++counters_.reordered;
      } else {
        // The held datagram is an ordinary scheduled entry whose due time is the end of the hold,
        // so it needs no timer of its own. The stored iterator stays valid while other entries
        // come and go.
        held_[key] = scheduled_.emplace(now + delay_ + kReorderHoldSeconds,
                                        Scheduled{via, to, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
      }
    } else if (delay_ > 0) {
      scheduleLocked(now + delay_, via, to, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    } else {
      sendLocked(via, to, bytes);
    }
  }
}

void MediaRelayStandIn::scheduleLocked(double due, std::int32_t via, const sockaddr_in& to,
                                       std::vector<std::uint8_t> bytes) {
  // Called on the loop's thread only, which recomputes its wait after every turn.
  scheduled_.emplace(due, Scheduled{via, to, std::move(bytes)});
}

double MediaRelayStandIn::flushDueLocked() {
  if (scheduled_.empty()) return std::numeric_limits<double>::infinity();
  const double now = clock_->monotonic();
  while (!scheduled_.empty() && scheduled_.begin()->first <= now) {
    auto first = scheduled_.begin();
    const std::uint64_t key = addressKey(first->second.to);
    auto held = held_.find(key);
    // The entry is about to be erased, so a held_ iterator to it must go first or a later datagram
    // would follow a dangling one. The same address may hold a different entry, which stays.
    if (held != held_.end() && held->second == first) held_.erase(held);
    sendLocked(first->second.via, first->second.to, first->second.bytes);
    scheduled_.erase(first);
  }
  return scheduled_.empty() ? std::numeric_limits<double>::infinity() : scheduled_.begin()->first;
}

void MediaRelayStandIn::sendLocked(std::int32_t via, const sockaddr_in& to, std::span<const std::uint8_t> bytes) {
  // Tested at sending time, so datagrams scheduled before silence was switched on are swallowed
  // too.
  if (silent_) return;
  int fd = socket_.get();
  if (via != kSharedPort) {
    auto channel = channels_.find(via);
    fd = channel == channels_.end() ? -1 : channel->second.socket.get();  // a session that ended sends nothing
  }
  if (fd < 0) return;
  const ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // Empty datagrams are session ends, which leaveSession counts itself. Garbage does count as
  // forwarded.
  if (n >= 0 && !bytes.empty()) ++counters_.forwarded;
}

// Reopening a known session replaces its member list but keeps its port and those who joined
// there. While the relay is stopped the session is still recorded, and 0 is returned.
std::uint16_t MediaRelayStandIn::openSession(std::int32_t sessionId, const std::vector<std::string>& members) {
  std::lock_guard lock(mutex_);
  sessions_[sessionId] = members;
  for (const auto& m : members) currentSession_[m] = sessionId;
  auto existing = channels_.find(sessionId);
  if (existing != channels_.end()) return existing->second.port;
  if (!running_ || sessionId == kSharedPort) return 0;
  std::string error;
  Channel channel;
  channel.socket = bindUdp(options_.bindAddress, 0, error);
  if (!channel.socket) {
    platform::logWarning(kTag, "session " + std::to_string(sessionId) + " has no port of its own: " + error);
    return 0;
  }
  channel.port = localPort(channel.socket.get());
  const std::uint16_t port = channel.port;
  channels_.emplace(sessionId, std::move(channel));
  // The loop may be blocked in a poll whose set lacks the new socket.
  wake_->signal();  // the loop watches the new port from its next turn
  return port;
}

std::uint16_t MediaRelayStandIn::sessionPort(std::int32_t sessionId) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(sessionId);
  return it == channels_.end() ? 0 : it->second.port;
}

// The caller must hold mutex_. Ends go straight to sendLocked, past the drop, delay and other
// voice knobs.
void MediaRelayStandIn::leaveSession(std::int32_t sessionId, bool tellMembers) {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return;
  auto channel = channels_.find(sessionId);
  if (channel != channels_.end()) {
    // Everyone who joined at the session's port gets the end from that port, which then closes.
    if (tellMembers && !silent_ && channel->second.socket) {
      for (const auto& [identity, address] : channel->second.addresses) {
        // Sent before the channel is erased, because sendLocked finds the socket through
        // channels_.
        sendLocked(sessionId, address, {});
        ++counters_.sessionEndsSent;
      }
    }
    channels_.erase(channel);
  }
  for (const auto& m : it->second) {
    auto current = currentSession_.find(m);
    if (current == currentSession_.end() || current->second != sessionId) continue;  // in a newer session now
    currentSession_.erase(current);
    auto address = addresses_.find(m);
    if (tellMembers && address != addresses_.end() && !silent_ && socket_) {
      sendLocked(kSharedPort, address->second, {});
      ++counters_.sessionEndsSent;
    }
  }
  sessions_.erase(it);
}

void MediaRelayStandIn::endSession(std::int32_t sessionId) {
  std::lock_guard lock(mutex_);
  leaveSession(sessionId, true);
}

void MediaRelayStandIn::forgetSession(std::int32_t sessionId) {
  std::lock_guard lock(mutex_);
  leaveSession(sessionId, false);
}

void MediaRelayStandIn::setDropShare(double share) {
  std::lock_guard lock(mutex_);
  dropShare_ = share < 0 ? 0 : (share > 1 ? 1 : share);
}

void MediaRelayStandIn::setDelay(double seconds) {
  std::lock_guard lock(mutex_);
  // Written so that NaN also becomes 0. Datagrams already scheduled keep their due time.
  delay_ = seconds > 0 ? seconds : 0;
}

void MediaRelayStandIn::setReorder(bool on) {
  std::lock_guard lock(mutex_);
  reorder_ = on;
  if (!on) held_.clear();  // what is held still goes out at its time
}

void MediaRelayStandIn::setDuplicate(bool on) {
  std::lock_guard lock(mutex_);
  duplicate_ = on;
}

void MediaRelayStandIn::setGarbageShare(double share) {
  std::lock_guard lock(mutex_);
  garbageShare_ = share < 0 ? 0 : (share > 1 ? 1 : share);
}

bool MediaRelayStandIn::setPortClosed(bool closed, std::string& error) {
  if (closed) {
    stop();
    return true;
  }
  return start(error);
}

std::optional<std::uint16_t> MediaRelayStandIn::memberPort(const std::string& identity) const {
  std::lock_guard lock(mutex_);
  auto it = addresses_.find(identity);
  if (it != addresses_.end()) return ntohs(it->second.sin_port);
  // The newest session it joined at a session's port.
  for (auto c = channels_.rbegin(); c != channels_.rend(); ++c) {
    auto joined = c->second.addresses.find(identity);
    if (joined != c->second.addresses.end()) return ntohs(joined->second.sin_port);
  }
  return std::nullopt;
}

bool MediaRelayStandIn::waitForMember(const std::string& identity, double timeoutSeconds) const {
  std::unique_lock lock(mutex_);
  return realClock().waitUntil(lock, changed_, realClock().monotonic() + timeoutSeconds, [&] {
    if (addresses_.count(identity) != 0) return true;
    return std::any_of(channels_.begin(), channels_.end(),
                       [&](const auto& c) { return c.second.addresses.count(identity) != 0; });
  });
}

// Bypasses the knobs, the silent switch and the counters. The search order matches memberPort, and
// the socket is the one the member punched, so the bytes come from a port it knows.
bool MediaRelayStandIn::sendTo(const std::string& identity, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  int fd = socket_.get();
  const sockaddr_in* to = nullptr;
  if (auto it = addresses_.find(identity); it != addresses_.end()) to = &it->second;
  for (auto c = channels_.rbegin(); !to && c != channels_.rend(); ++c) {
    auto joined = c->second.addresses.find(identity);
    if (joined != c->second.addresses.end()) {
      to = &joined->second;
      fd = c->second.socket.get();
    }
  }
  if (!to || fd < 0) return false;
  const ssize_t n = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(to), sizeof *to);
  return n >= 0;
}

MediaRelayCounters MediaRelayStandIn::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

}  // namespace zuvo::services
