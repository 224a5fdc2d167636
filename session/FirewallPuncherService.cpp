/*
 * Sends small identity datagrams on the current socket, in bursts and from two repeating timers.
 * start() stores the socket, sends the first burst and then arms the timers, whose firings meet in
 * punchFirewall(). The mutex guards the socket, both timers and the short-series count; sending
 * and invalidating happen after it is released. A timer counts as live only while its member still
 * points to it.
 */
#include "session/FirewallPuncherService.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Preferences.h"

namespace zuvo {

std::shared_ptr<FirewallPuncherService> FirewallPuncherService::create() {
  return std::shared_ptr<FirewallPuncherService>(new FirewallPuncherService());
}

FirewallPuncherService::~FirewallPuncherService() { stop(); }

void FirewallPuncherService::start(std::shared_ptr<platform::UdpSocket> socket) {
  setSocket(std::move(socket));
  startShortTermPuncher();
  startLongTermPuncher();
}

void FirewallPuncherService::setSocket(std::shared_ptr<platform::UdpSocket> socket) {
  {
    std::lock_guard l(mutex_);
    udpSock_ = socket;
  }
  // The parameter was copied into udpSock_, so this burst uses the given socket without holding
  // the lock, even if another thread sets a different one meanwhile.
  for (int i = 0; i < kBurstPunches; ++i) sendPunchDatagram(socket);
}

void FirewallPuncherService::startShortTermPuncher() {
  // A weak pointer keeps the timer from extending the service's life; a firing after destruction
  // finds nothing to lock and does nothing. weak_from_this() needs a shared owner, which create()
  // provides.
  std::weak_ptr<FirewallPuncherService> weak = weak_from_this();
  auto timer = platform::RunLoop::current().addTimer(
      kShortTermInterval, /*repeats=*/true,
      [weak](platform::Timer& t) {
        if (auto self = weak.lock()) self->punchFirewall(t);
      },
      platform::RunLoopMode::Default);
  std::shared_ptr<platform::Timer> previous;
  {
    std::lock_guard l(mutex_);
    shortTermPunchCount_ = 0;
    // Swapping the new timer in under the lock means a restart leaves one live short timer with a
    // full count of ten; the old one no longer matches in punchFirewall() even before it is
    // invalidated.
    previous = std::exchange(shortTermPuncherTimer_, std::move(timer));
  }
  if (previous) previous->invalidate();
}

void FirewallPuncherService::startLongTermPuncher() {
  std::weak_ptr<FirewallPuncherService> weak = weak_from_this();
  auto timer = platform::RunLoop::current().addTimer(
      kLongTermInterval, /*repeats=*/true,
      [weak](platform::Timer& t) {
        if (auto self = weak.lock()) self->punchFirewall(t);
      },
      platform::RunLoopMode::Default);
  std::shared_ptr<platform::Timer> previous;
  {
    std::lock_guard l(mutex_);
    previous = std::exchange(longTermPuncherTimer_, std::move(timer));
  }
  if (previous) previous->invalidate();
}

// Can be called repeatedly: the moves leave both members null, so a second call finds nothing to
// invalidate. udpSock_ is kept.
void FirewallPuncherService::stop() {
  std::shared_ptr<platform::Timer> shortTerm, longTerm;
  {
    std::lock_guard l(mutex_);
    shortTerm = std::move(shortTermPuncherTimer_);
    longTerm = std::move(longTermPuncherTimer_);
  }
  if (shortTerm) shortTerm->invalidate();
  if (longTerm) longTerm->invalidate();
}

void FirewallPuncherService::punchFirewall(platform::Timer& timer) {
  std::shared_ptr<platform::Timer> finished;
  std::shared_ptr<platform::UdpSocket> target;
  {
    std::lock_guard l(mutex_);
    // Identity decides which series fired. On the tenth short firing the count goes from 9 to 10
    // and the member is emptied, yet execution still reaches the send below.
    if (shortTermPuncherTimer_.get() == &timer) {
      // The tenth firing still punches; then the fast series is over.
      if (++shortTermPunchCount_ >= kShortTermPunches) finished = std::move(shortTermPuncherTimer_);
    } else if (longTermPuncherTimer_.get() != &timer) {
      return;  // a timer replaced or stopped meanwhile
    }
    target = udpSock_;
  }
  if (finished) finished->invalidate();
  sendPunchDatagram(target);
}

std::vector<std::uint8_t> FirewallPuncherService::punchDatagram() {
  auto& prefs = platform::Preferences::standard();
  const std::string identity =
      prefs.stringForKey("myCountryCode").value_or("") + "#" + prefs.stringForKey("myPhoneNumber").value_or("");
  // With "1" and "555" stored, the identity is "1#555" and the datagram has 4 + 5 = 9 bytes; with
  // both absent it is "#" and has 5. The preferences are read for each punch, so a change shows in
  // the next one.
  std::vector<std::uint8_t> datagram(4 + identity.size(), 0);  // a 32-bit zero, then the identity
  std::copy(identity.begin(), identity.end(), datagram.begin() + 4);
  return datagram;
}

void FirewallPuncherService::sendPunchDatagram(const std::shared_ptr<platform::UdpSocket>& socket) {
  if (!socket) return;
  socket->send(punchDatagram());
  // Counts attempts on a non-null socket, whatever the send returned.
  ++punchesSent_;
}

}  // namespace zuvo
