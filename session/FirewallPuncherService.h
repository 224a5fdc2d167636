#pragma once
// Keeps the path to the media server open while a session runs, and names this device to the
// server: small punch datagrams on the session's socket. From start(): 5 at once, one every 0.2 s
// over the first 2 s (10 in all), then one every 20 s until stop(). Every setSocket() (a socket
// re-open) sends 5 more at once; the timers go on and punch the current socket.
//
// The timers run on the run loop of the thread that calls start() (the session thread), in the
// default mode, so they fire only while that thread turns its loop. start(), the firings and stop()
// run on that thread; setSocket() may come from any thread.
//
// A punch is four zero bytes followed by the stored "myCountryCode", "#" and the stored
// "myPhoneNumber", both exactly as stored (absent counts as empty), in UTF-8, with no terminator.
// Punches are sent and forgotten.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/net/UdpSocket.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {

class FirewallPuncherService : public std::enable_shared_from_this<FirewallPuncherService> {
public:
  static constexpr int kBurstPunches = 5;
  static constexpr double kShortTermInterval = 0.2;
  static constexpr int kShortTermPunches = 10;
  static constexpr double kLongTermInterval = 20.0;

  static std::shared_ptr<FirewallPuncherService> create();
  ~FirewallPuncherService();
  FirewallPuncherService(const FirewallPuncherService&) = delete;
  FirewallPuncherService& operator=(const FirewallPuncherService&) = delete;

  // setSocket(), then both timers.
  void start(std::shared_ptr<platform::UdpSocket> socket);
  // Punches on `socket` from now on, starting with 5 at once.
  void setSocket(std::shared_ptr<platform::UdpSocket> socket);
  void startShortTermPuncher();
  void startLongTermPuncher();
  // Invalidates both timers; no punch follows.
  void stop();

  // The punch datagram as the preferences give it now.
  static std::vector<std::uint8_t> punchDatagram();

  // Punches handed to a socket so far (diagnostics and tests).
  std::uint64_t punchesSent() const { return punchesSent_.load(); }

private:
  FirewallPuncherService() = default;

  void punchFirewall(platform::Timer& timer);
  void sendPunchDatagram(const std::shared_ptr<platform::UdpSocket>& socket);

  mutable std::mutex mutex_;
  std::shared_ptr<platform::Timer> shortTermPuncherTimer_;
  std::shared_ptr<platform::Timer> longTermPuncherTimer_;
  std::shared_ptr<platform::UdpSocket> udpSock_;
  int shortTermPunchCount_ = 0;
  std::atomic<std::uint64_t> punchesSent_{0};
};

}  // namespace zuvo
