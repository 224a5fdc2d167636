#pragma once
// The control stand-in's protocol logic, without sockets: who is registered on which connection,
// the users seen so far, the sessions, and what to send to whom for each message a client sends.
// The stand-in's loop feeds it parsed envelopes and writes the deliveries it returns. Not thread-safe:
// the stand-in calls it under its own lock.
//
// Rules it keeps:
// - A registration binds "countryCode#phoneNumber" to the connection; a later registration of the
//   same number on another connection moves the number there (the old connection is no longer
//   registered). A number without digits is answered with ok false and not registered.
// - Chat messages and acknowledgements from a connection that has not registered are dropped. The
//   sender's registered number replaces whatever `from` claims; each recipient the NumberDirectory
//   finds is written back in its registered form, and the message goes to every one of them that is
//   connected, with the sender's time stamp kept.
// - A session request proceeds when every destination is a known user (registered at some time,
//   connected or not); known members that are connected get JoinSessionS. A new session of a
//   requester ends its previous ones (EndSessionS to their other members). A session ends only so or
//   through endSession(): a requester that disconnects keeps its session, because clients reconnect
//   during a session and re-open their media socket.
// - A session request from a connection that has not registered is refused with no unknown peers.
// - A call or chat for a known user whose connection is not up goes to the push service with the
//   push token of that user's last registration (payload: "aps" alert with "loc-key"/"loc-args",
//   "MISSED_ZUVO_SRC", "MISSED_ZUVO_DESTS", "MISSED_ZUVO_TYPE" 0 for a call, 1 for a chat).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "services/MediaSessions.h"
#include "services/NumberDirectory.h"
#include "services/UserNumber.h"

namespace zuvo::services {

struct ControlSessionInfo {
  std::int32_t id = 0;
  UserNumber requester;
  std::vector<UserNumber> members;  // the destinations, in request order
};

struct ControlCounters {
  std::uint64_t connectionsAccepted = 0;
  std::uint64_t connectionsClosed = 0;
  std::uint64_t connectionsRefused = 0;
  std::uint64_t framesReceived = 0;
  std::uint64_t framesSent = 0;
  std::uint64_t malformedFrames = 0;
  std::uint64_t registrations = 0;
  std::uint64_t keepAlives = 0;
  std::uint64_t chatsRelayed = 0;        // one per recipient reached
  std::uint64_t chatsUndeliverable = 0;  // one per recipient not connected or unknown
  std::uint64_t acksRelayed = 0;
  std::uint64_t acksUndeliverable = 0;
  std::uint64_t droppedFromUnregistered = 0;
  std::uint64_t sessionRequests = 0;
  std::uint64_t sessionsStarted = 0;
  std::uint64_t sessionsEnded = 0;
  std::uint64_t joinSessionAcks = 0;
  std::uint64_t storageRequests = 0;
  std::uint64_t events = 0;
};

class ControlSwitchboard {
public:
  using Envelope = wire::control::ZuvoMessage;

  struct Config {
    std::string mediaHost = "127.0.0.1";         // dotted IPv4 text handed to clients
    std::function<std::uint16_t()> mediaPort;    // the relay's shared port, for sessions without their own
    std::function<std::string()> newStorageUrl;  // a fresh storage slot URL (get and put alike)
    MediaSessions* mediaSessions = nullptr;      // told of sessions starting and ending
    bool reducedRedundancy = false;              // `useS3Rrs` of storage answers
    // Hands a push (the device's token as its registration gave it, the payload as JSON text) to
    // the push service, for a call or chat whose recipient's control connection is not up.
    std::function<void(const std::string& pushToken, const std::string& payloadJson)> sendPush;
  };

  struct Delivery {
    std::uint64_t connection;
    Envelope message;
  };

  // Sessions remembered at most; the oldest is forgotten first.
  static constexpr std::size_t kMaxSessions = 4096;

  explicit ControlSwitchboard(Config config);

  Config& config() { return config_; }

  // Handles one envelope from `connection`; returns what to send, in order.
  std::vector<Delivery> handle(std::uint64_t connection, const Envelope& message, std::int64_t nowMillis);
  void connectionClosed(std::uint64_t connection);

  // Ends a session: EndSessionS to every connected member, the relay told. False for an unknown id.
  bool endSession(std::int32_t sessionId, std::int64_t nowMillis, std::vector<Delivery>& out);

  void addKnownUser(const UserNumber& user) { directory_.add(user); }
  std::optional<std::uint64_t> connectionOf(const std::string& userKey) const;
  std::optional<UserNumber> userOf(std::uint64_t connection) const;
  std::vector<std::string> registeredNumbers() const;
  const NumberDirectory& directory() const { return directory_; }
  std::vector<ControlSessionInfo> sessions() const;
  ControlCounters& counters() { return counters_; }
  const ControlCounters& counters() const { return counters_; }

private:
  void onRegister(std::uint64_t connection, const wire::control::RegisterReqM& request, std::int64_t now,
                  std::vector<Delivery>& out);
  void onChat(std::uint64_t connection, const Envelope& message, std::vector<Delivery>& out);
  void onAck(std::uint64_t connection, const wire::control::ChatMessageAck& ack, std::int64_t now,
             std::vector<Delivery>& out);
  void onSessionRequest(std::uint64_t connection, const wire::control::SessionReqM& request, std::int64_t now,
                        std::vector<Delivery>& out);
  void onStorageRequest(std::uint64_t connection, std::int64_t now, std::vector<Delivery>& out);
  void endSessionsRequestedBy(const UserNumber& requester, std::int64_t now, std::vector<Delivery>& out);
  void deliverToUser(const UserNumber& user, const Envelope& message, std::vector<Delivery>& out, bool& delivered);
  // A missed call (type 0) or chat (type 1) for a user who is not connected, when it gave a token.
  void pushMissed(const UserNumber& to, const UserNumber& from, const std::vector<UserNumber>& recipients, int type);

  Config config_;
  NumberDirectory directory_;
  std::unordered_map<std::uint64_t, UserNumber> users_;         // connection -> registered number
  std::unordered_map<std::string, std::uint64_t> connections_;  // user key -> connection
  std::unordered_map<std::string, std::string> pushTokens_;     // user key -> push token text
  std::map<std::int32_t, ControlSessionInfo> sessions_;
  std::deque<std::int32_t> sessionOrder_;
  std::int32_t nextSessionId_ = 1;
  std::int32_t keepAliveSeq_ = 0;
  ControlCounters counters_;
};

}  // namespace zuvo::services
