#pragma once
// The media relay stand-in: UDP on loopback, answering from the one socket it listens on. It learns
// each member's address from every punch datagram (a socket re-open moves the member to its new
// address) and forwards talk-start, talk-end and audio datagrams unchanged to the other members of
// the sender's session, never back to the sender. A member is known by the identity in its punches,
// and the control stand-in tells it which identities form a session. A member in several sessions
// speaks in the newest one. Datagrams from an address no punch named are dropped.
//
// Knobs act on the voice datagrams the relay forwards (never on punches or session ends): drop a
// share, hold each for a delay, swap neighbours, send each twice, add garbage datagrams, or close
// the port. Delays run on the clock that was current when start() was called (a manual clock in a
// test moves them with advance()).

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/Clock.h"
#include "services/MediaSessions.h"
#include "services/StandIn.h"
#include "services/UniqueFd.h"
#include "services/WakeEvent.h"

namespace zuvo::services {

struct MediaRelayOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;
};

struct MediaRelayCounters {
  std::uint64_t received = 0;
  std::uint64_t punches = 0;
  std::uint64_t voiceReceived = 0;
  std::uint64_t forwarded = 0;      // datagrams sent on to members
  std::uint64_t dropped = 0;        // voice datagrams dropped by a knob
  std::uint64_t unknownSender = 0;  // voice from an address no punch named, or from a member of no session
  std::uint64_t ignored = 0;        // empty datagrams and unknown kinds
  std::uint64_t sessionEndsSent = 0;
  std::uint64_t duplicated = 0;   // extra copies sent by the duplicate knob
  std::uint64_t reordered = 0;    // datagrams sent after the one that came behind them
  std::uint64_t garbageSent = 0;  // garbage datagrams added by the garbage knob
};

class MediaRelayStandIn final : public StandIn, public MediaSessions {
public:
  static constexpr std::size_t kMaxDatagram = 2048;
  static constexpr const char* kThreadName = "zuvo-relay";  // the name of the relay's thread

  explicit MediaRelayStandIn(MediaRelayOptions options = {});
  ~MediaRelayStandIn() override;

  std::string name() const override { return "media"; }
  bool start(std::string& error) override;
  void stop() override;
  std::uint16_t port() const override { return port_.load(); }

  void openSession(std::int32_t sessionId, const std::vector<std::string>& members) override;
  void endSession(std::int32_t sessionId) override;
  void forgetSession(std::int32_t sessionId) override;

  // --- knobs ---
  // Drops every voice datagram (punches are still learned).
  void setDropAll(bool on) { dropAll_ = on; }
  // Drops this share (0 to 1) of the voice datagrams, drawn from the process-wide random source.
  void setDropShare(double share);
  // Sends nothing at all: no forwards, no session-end datagrams.
  void setSilent(bool on) { silent_ = on; }
  // Holds every forwarded datagram this long before sending it (order kept).
  void setDelay(double seconds);
  // Swaps neighbours: each forwarded datagram waits for the next one to the same member and goes out
  // right after it (or alone after kReorderHoldSeconds).
  void setReorder(bool on);
  // Sends every forwarded datagram twice.
  void setDuplicate(bool on);
  // Before this share (0 to 1) of the forwarded datagrams, sends the member a datagram of random bytes
  // and random length (1 to kMaxGarbageBytes).
  void setGarbageShare(double share);
  // Closed: the socket is closed, so datagrams to the port draw "port unreachable"; open again: the
  // same port is bound anew. Members and sessions are kept.
  bool setPortClosed(bool closed, std::string& error);

  static constexpr double kReorderHoldSeconds = 0.06;
  static constexpr std::size_t kMaxGarbageBytes = 200;

  // --- test hooks ---
  // The port a member last punched from.
  std::optional<std::uint16_t> memberPort(const std::string& identity) const;
  // Waits (at most `timeoutSeconds` of real time) until a punch of `identity` has arrived.
  bool waitForMember(const std::string& identity, double timeoutSeconds) const;
  // Sends raw bytes to a member's address; false when its address is unknown.
  bool sendTo(const std::string& identity, std::span<const std::uint8_t> bytes);
  MediaRelayCounters counters() const;

private:
  void run();
  void onDatagram(const sockaddr_in& from, std::span<const std::uint8_t> datagram);
  void sendLocked(const sockaddr_in& to, std::span<const std::uint8_t> bytes);
  // Forwards one voice datagram to a member through the knobs.
  void forwardLocked(const sockaddr_in& to, std::span<const std::uint8_t> bytes);
  void scheduleLocked(double due, const sockaddr_in& to, std::vector<std::uint8_t> bytes);
  // Sends every scheduled datagram that is due; returns the time of the next one (or infinity).
  double flushDueLocked();
  void leaveSession(std::int32_t sessionId, bool tellMembers);

  static std::uint64_t addressKey(const sockaddr_in& a);

  const MediaRelayOptions options_;
  std::atomic<std::uint16_t> port_{0};
  std::atomic<bool> dropAll_{false};
  std::atomic<bool> silent_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  UniqueFd socket_;
  std::shared_ptr<WakeEvent> wake_;  // shared with the clock's advance listener
  std::shared_ptr<platform::Clock> clock_;
  platform::Clock::ListenerId clockListener_ = 0;
  std::thread thread_;
  bool running_ = false;
  bool stopping_ = false;
  double dropShare_ = 0;
  double delay_ = 0;
  bool reorder_ = false;
  bool duplicate_ = false;
  double garbageShare_ = 0;
  struct Scheduled {
    sockaddr_in to;
    std::vector<std::uint8_t> bytes;
  };
  std::multimap<double, Scheduled> scheduled_;  // due time -> datagram; equal times keep their order
  std::unordered_map<std::uint64_t, std::multimap<double, Scheduled>::iterator> held_;  // reorder, by member address
  std::unordered_map<std::string, sockaddr_in> addresses_;        // identity -> last punch address
  std::unordered_map<std::uint64_t, std::string> identities_;     // address -> identity
  std::map<std::int32_t, std::vector<std::string>> sessions_;     // id -> members
  std::unordered_map<std::string, std::int32_t> currentSession_;  // identity -> newest session
  MediaRelayCounters counters_;
};

}  // namespace zuvo::services
