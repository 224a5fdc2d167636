#pragma once
// The media relay stand-in: UDP on loopback. Every session the control stand-in opens gets a port
// of its own, named in its answer and invitations. A member joins a session by punching its port
// (a socket re-open moves the member to its new address), and talk-start, talk-end and audio
// datagrams from a joined member go unchanged to the other members who joined that session, never
// back to the sender: a member who did not take the invitation is neither heard nor hears. Punches
// at a session's port from someone who is not a member are ignored.
//
// The shared port (port()) serves clients told it directly: there a member is known by the identity
// in its punches, speaks in the newest session that names it, and datagrams from an address no punch
// named are dropped.
//
// Knobs act on the voice datagrams the relay forwards (never on punches or session ends): drop a
// share, hold each for a delay, swap neighbours, send each twice, add garbage datagrams, or close
// the ports. Delays run on the clock that was current when start() was called (a manual clock in a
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
  std::uint64_t forwarded = 0;        // datagrams sent on to members
  std::uint64_t dropped = 0;          // voice datagrams dropped by a knob
  std::uint64_t unknownSender = 0;    // voice from an address no punch named, or from a member of no session
  std::uint64_t ignored = 0;          // empty datagrams and unknown kinds
  std::uint64_t strangerPunches = 0;  // punches at a session's port from someone not in that session
  std::uint64_t sessionEndsSent = 0;
  std::uint64_t duplicated = 0;   // extra copies sent by the duplicate knob
  std::uint64_t reordered = 0;    // datagrams sent after the one that came behind them
  std::uint64_t garbageSent = 0;  // garbage datagrams added by the garbage knob
  // Talk starts of a member that reached no one: no other member had joined (punched) yet.
  std::uint64_t talkStartsUnheard = 0;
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

  // Binds the session's own port (0 when that fails: the shared port then serves it).
  std::uint16_t openSession(std::int32_t sessionId, const std::vector<std::string>& members) override;
  // The session's own port, 0 when it has none.
  std::uint16_t sessionPort(std::int32_t sessionId) const;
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
  // Closed: the sockets are closed, so datagrams to the ports draw "port unreachable"; open again:
  // the same ports are bound anew. Members and sessions are kept.
  bool setPortClosed(bool closed, std::string& error);

  static constexpr double kReorderHoldSeconds = 0.06;
  static constexpr std::size_t kMaxGarbageBytes = 200;

  // --- test hooks ---
  // The port a member last punched from (on the shared port or at any session's port).
  std::optional<std::uint16_t> memberPort(const std::string& identity) const;
  // Waits (at most `timeoutSeconds` of real time) until a punch of `identity` has arrived.
  bool waitForMember(const std::string& identity, double timeoutSeconds) const;
  // Sends raw bytes to a member's address; false when its address is unknown.
  bool sendTo(const std::string& identity, std::span<const std::uint8_t> bytes);
  MediaRelayCounters counters() const;

private:
  // The members who joined one session at its own port.
  struct Channel {
    UniqueFd socket;
    std::uint16_t port = 0;
    std::unordered_map<std::string, sockaddr_in> addresses;     // identity -> last punch address
    std::unordered_map<std::uint64_t, std::string> identities;  // address -> identity
  };
  static constexpr std::int32_t kSharedPort = 0;  // the channel key of the shared port

  void run();
  void onDatagram(const sockaddr_in& from, std::span<const std::uint8_t> datagram);
  void onChannelDatagram(std::int32_t sessionId, Channel& channel, const sockaddr_in& from,
                         std::span<const std::uint8_t> datagram);
  // Sends from the shared port (kSharedPort) or from that session's port.
  void sendLocked(std::int32_t via, const sockaddr_in& to, std::span<const std::uint8_t> bytes);
  // Forwards one voice datagram to a member through the knobs.
  void forwardLocked(std::int32_t via, const sockaddr_in& to, std::span<const std::uint8_t> bytes);
  void scheduleLocked(double due, std::int32_t via, const sockaddr_in& to, std::vector<std::uint8_t> bytes);
  bool dropByKnobLocked();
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
    std::int32_t via;  // kSharedPort or a session id
    sockaddr_in to;
    std::vector<std::uint8_t> bytes;
  };
  std::multimap<double, Scheduled> scheduled_;  // due time -> datagram; equal times keep their order
  std::unordered_map<std::uint64_t, std::multimap<double, Scheduled>::iterator> held_;  // reorder, by member address
  std::unordered_map<std::string, sockaddr_in> addresses_;        // identity -> last punch address
  std::unordered_map<std::uint64_t, std::string> identities_;     // address -> identity
  std::map<std::int32_t, std::vector<std::string>> sessions_;     // id -> members
  std::unordered_map<std::string, std::int32_t> currentSession_;  // identity -> newest session
  std::map<std::int32_t, Channel> channels_;                      // session id -> its own port
  MediaRelayCounters counters_;
};

}  // namespace zuvo::services
