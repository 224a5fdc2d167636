/*
 * Decides what each client message leads to, without touching sockets: handle() takes an envelope
 * with its connection id and returns the messages to send, each with its target connection. Two
 * maps mirror each other, users_ from connection to number and connections_ from number key to
 * connection, and must be changed together. directory_ and pushTokens_ are kept by number and
 * outlive a connection, so an offline user can still be addressed and get a push. Sessions live in
 * sessions_, with their starting order in sessionOrder_. There is no locking here, so the owner
 * must serialize the calls.
 */
#include "services/ControlSwitchboard.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "platform/base/Log.h"
#include "services/ServerMessages.h"

namespace zuvo::services {
namespace {

constexpr const char* kTag = "control";

UserNumber numberOf(const wire::control::GlobalizedNumber& n) { return {n.countrycode(), n.phonenumber()}; }

}  // namespace

ControlSwitchboard::ControlSwitchboard(Config config) : config_(std::move(config)) {}

// Join acknowledgements and events are only counted, and an envelope with none of these payloads
// gives an empty list. Keep-alives are answered even before registration.
std::vector<ControlSwitchboard::Delivery> ControlSwitchboard::handle(std::uint64_t connection, const Envelope& message,
                                                                     std::int64_t now) {
  std::vector<Delivery> out;
  // One payload per envelope; the first present one in schema order is handled.
  if (message.has_registerreqm()) {
    onRegister(connection, message.registerreqm(), now, out);
  } else if (message.has_keepalivereqm()) {
    ++counters_.keepAlives;
    // The sequence number is shared by all connections, so one client may see gaps in it.
    out.push_back({connection, ServerMessages::keepAliveResponse(now, ++keepAliveSeq_)});
  } else if (message.has_sessionreqm()) {
    onSessionRequest(connection, message.sessionreqm(), now, out);
  } else if (message.has_joinsessionackm()) {
    ++counters_.joinSessionAcks;
  } else if (message.has_chatmessage()) {
    onChat(connection, message, out);
  } else if (message.has_chatmessageack()) {
    onAck(connection, message.chatmessageack(), now, out);
  } else if (message.has_storagereqm()) {
    onStorageRequest(connection, now, out);
  } else if (message.has_eventm()) {
    ++counters_.events;
  }
  return out;
}

// Does nothing for a connection without a number, so a repeated call is harmless. The number is
// released only if it still points to this connection.
void ControlSwitchboard::connectionClosed(std::uint64_t connection) {
  auto it = users_.find(connection);
  if (it == users_.end()) return;
  auto c = connections_.find(it->second.key());
  if (c != connections_.end() && c->second == connection) connections_.erase(c);
  users_.erase(it);
}

void ControlSwitchboard::onRegister(std::uint64_t connection, const wire::control::RegisterReqM& request,
                                    std::int64_t now, std::vector<Delivery>& out) {
  ++counters_.registrations;
  const UserNumber user = numberOf(request.mynumber());
  // Refused before any state changes, so an earlier registration on this connection stays in
  // force.
  if (NumberDirectory::digitsOf(user.phoneNumber).empty()) {
    platform::logWarning(kTag, "registration without a number refused");
    out.push_back({connection, ServerMessages::registerResponse(now, false)});
    return;
  }
  connectionClosed(connection);  // a new number on the same connection replaces the old one
  const std::string key = user.key();
  // If connection 3 holds a number and connection 5 registers it, the entry for 3 goes and the
  // number points to 5. When 3 closes later, connectionClosed() finds no user for it and leaves 5
  // registered. Until then, chats from 3 count as unregistered.
  if (auto c = connections_.find(key); c != connections_.end() && c->second != connection) {
    users_.erase(c->second);  // the number moves to the newer connection
  }
  connections_[key] = connection;
  users_[connection] = user;
  // Stored by number, since the token is needed just when the connection is gone. A registration
  // without a token keeps the earlier one.
  if (request.has_pushtoken() && !request.pushtoken().empty()) pushTokens_[key] = request.pushtoken();
  // Closing a connection does not undo this, so the number stays a valid destination while
  // offline.
  directory_.add(user);
  out.push_back({connection, ServerMessages::registerResponse(now, true)});
}

// Sets delivered in both cases. True means that a message was queued for a registered connection,
// not that the client received it.
void ControlSwitchboard::deliverToUser(const UserNumber& user, const Envelope& message, std::vector<Delivery>& out,
                                       bool& delivered) {
  auto c = connections_.find(user.key());
  delivered = c != connections_.end();
  if (delivered) out.push_back({c->second, message});
}

// Type 0 is a missed call, from onSessionRequest(), and 1 a missed chat, from onChat(). Without a
// push callback or a token for the number nothing happens.
void ControlSwitchboard::pushMissed(const UserNumber& to, const UserNumber& from,
                                    const std::vector<UserNumber>& recipients, int type) {
  if (!config_.sendPush) return;
  auto token = pushTokens_.find(to.key());
  if (token == pushTokens_.end()) return;
  // Lists all recipients, the one being notified included.
  nlohmann::json dests = nlohmann::json::array();
  for (const auto& r : recipients) dests.push_back(r.phoneNumber);
  const nlohmann::json payload = {
      {"aps",
       {{"alert",
         {{"loc-key", type == 0 ? "Missed ZuVO call from %@" : "Missed ZuVO chat from %@"},
          {"loc-args", nlohmann::json::array({from.phoneNumber})}}},
        {"sound", "default"}}},
      {"MISSED_ZUVO_SRC", from.phoneNumber},
      {"MISSED_ZUVO_DESTS", dests},
      {"MISSED_ZUVO_TYPE", type},
  };
  std::string text;
  // dump() throws on text that is not valid UTF-8, and these numbers come from clients; the push
  // is dropped rather than letting the exception reach the caller.
  try {
    text = payload.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a number that is not UTF-8
  }
  config_.sendPush(token->second, text);
}

void ControlSwitchboard::onChat(std::uint64_t connection, const Envelope& message, std::vector<Delivery>& out) {
  auto sender = users_.find(connection);
  if (sender == users_.end()) {
    ++counters_.droppedFromUnregistered;
    return;
  }
  Envelope relayed;
  ServerMessages::fillHeader(relayed, message.timestamp());  // the sender's time stamp dates the message
  auto* chat = relayed.mutable_chatmessage();
  *chat = message.chatmessage();
  // The sender comes from the registration, whatever the client wrote in the field.
  ServerMessages::fillNumber(*chat->mutable_from(), sender->second);

  std::vector<UserNumber> recipients;
  // Starting with the sender's own key keeps a chat to oneself from being relayed; the set also
  // reduces a number listed twice to one delivery.
  std::set<std::string> seen{sender->second.key()};
  for (auto& to : *chat->mutable_to()) {
    // A number without a country code is looked up in the sender's country.
    const std::string country = to.countrycode().empty() ? sender->second.countryCode : to.countrycode();
    auto user = directory_.match(to.phonenumber(), country);
    // An unknown number does not stop the chat: it is counted, stays in the list as written, and
    // the other recipients are still served.
    if (!user) {
      ++counters_.chatsUndeliverable;
      continue;
    }
    // This changes the copy to be relayed, so the whole list must be done before the delivery loop
    // below; that way all recipients see the same addresses.
    ServerMessages::fillNumber(to, *user);
    if (seen.insert(user->key()).second) recipients.push_back(*user);
  }
  for (const auto& r : recipients) {
    bool delivered = false;
    deliverToUser(r, relayed, out, delivered);
    ++(delivered ? counters_.chatsRelayed : counters_.chatsUndeliverable);
    if (!delivered) pushMissed(r, sender->second, recipients, 1);
  }
}

void ControlSwitchboard::onAck(std::uint64_t connection, const wire::control::ChatMessageAck& ack, std::int64_t now,
                               std::vector<Delivery>& out) {
  auto acker = users_.find(connection);
  if (acker == users_.end()) {
    ++counters_.droppedFromUnregistered;
    return;
  }
  const std::string country = ack.to().countrycode().empty() ? acker->second.countryCode : ack.to().countrycode();
  auto target = directory_.match(ack.to().phonenumber(), country);
  // An acknowledgement to oneself is treated like one to an unknown number: counted and dropped,
  // with no answer.
  if (!target || target->key() == acker->second.key()) {
    ++counters_.acksUndeliverable;
    return;
  }
  Envelope relayed;
  // Unlike a relayed chat, an acknowledgement is dated with the server's time.
  ServerMessages::fillHeader(relayed, now);
  auto* a = relayed.mutable_chatmessageack();
  *a = ack;
  ServerMessages::fillNumber(*a->mutable_from(), acker->second);
  ServerMessages::fillNumber(*a->mutable_to(), *target);
  bool delivered = false;
  // If the target is offline the acknowledgement is lost; it is not kept for later and no push is
  // sent.
  deliverToUser(*target, relayed, out, delivered);
  ++(delivered ? counters_.acksRelayed : counters_.acksUndeliverable);
}

void ControlSwitchboard::onSessionRequest(std::uint64_t connection, const wire::control::SessionReqM& request,
                                          std::int64_t now, std::vector<Delivery>& out) {
  ++counters_.sessionRequests;
  auto requesterIt = users_.find(connection);
  if (requesterIt == users_.end()) {
    platform::logWarning(kTag, "session request from a connection that has not registered");
    out.push_back({connection, ServerMessages::sessionRefused(now, {})});
    return;
  }
  // A copy, used below for the session record and the invitations.
  const UserNumber requester = requesterIt->second;
  std::vector<UserNumber> members;
  std::vector<std::string> unknown;
  // Holding the requester's key from the start keeps callers from becoming members of their own
  // session.
  std::set<std::string> seen{requester.key()};
  // Sorts each destination into members or unknown. Both destination lists pass through it, so a
  // person named in both is added once.
  auto consider = [&](const std::string& number, const std::string& country) {
    if (auto user = directory_.match(number, country)) {
      if (seen.insert(user->key()).second) members.push_back(*user);
    } else {
      unknown.push_back(NumberDirectory::unknownPeerText(number, country));
    }
  };
  for (const auto& d : request.destinations()) consider(d, requester.countryCode);
  for (const auto& g : request.globalizeddestinations()) {
    consider(g.phonenumber(), g.countrycode().empty() ? requester.countryCode : g.countrycode());
  }
  // One unknown number refuses the whole request: with two known and one unknown destination
  // nobody is invited. A request naming only the requester leaves both lists empty and is refused
  // too. This comes before the next step, so a refused request leaves the requester's running
  // session alone.
  if (!unknown.empty() || members.empty()) {
    out.push_back({connection, ServerMessages::sessionRefused(now, unknown)});
    return;
  }

  // A requester has one session at a time. The end messages enter the list before the new
  // invitations, so a member of both sessions gets them in that order.
  endSessionsRequestedBy(requester, now, out);
  const std::int32_t id = nextSessionId_;
  // After 2147483647 the numbering goes on with 1, which avoids overflow.
  nextSessionId_ = nextSessionId_ == INT32_MAX ? 1 : nextSessionId_ + 1;
  sessions_[id] = ControlSessionInfo{id, requester, members};
  sessionOrder_.push_back(id);
  ++counters_.sessionsStarted;
  std::vector<std::string> keys{requester.key()};
  for (const auto& m : members) keys.push_back(m.key());
  // The session's own relay port when the relay gives one: a punch there says which session it is for.
  std::int32_t mediaPort = config_.mediaSessions ? config_.mediaSessions->openSession(id, keys) : 0;
  // Zero means no port was given. With neither a session port nor the shared one, clients are told
  // port 0.
  if (mediaPort == 0) mediaPort = config_.mediaPort ? config_.mediaPort() : 0;
  out.push_back({connection, ServerMessages::sessionProceed(now, id, config_.mediaHost, mediaPort)});
  const Envelope join = ServerMessages::joinSession(now, id, requester, members, config_.mediaHost, mediaPort);
  // Offline members stay in the session; they get a push in place of the invitation.
  for (const auto& m : members) {
    bool delivered = false;
    deliverToUser(m, join, out, delivered);
    if (!delivered) pushMissed(m, requester, members, 0);
  }

  // Drops the longest-running sessions beyond the limit. Their members get no end message and
  // sessionsEnded does not count them. The new session is at the back of the queue, so older ones
  // go first.
  while (sessionOrder_.size() > kMaxSessions) {
    const std::int32_t oldest = sessionOrder_.front();
    sessionOrder_.pop_front();
    if (sessions_.erase(oldest) && config_.mediaSessions) config_.mediaSessions->forgetSession(oldest);
  }
}

void ControlSwitchboard::endSessionsRequestedBy(const UserNumber& requester, std::int64_t now,
                                                std::vector<Delivery>& out) {
  // The ids are collected first because the loop below erases from sessions_, which would
  // invalidate the iterator of a running walk.
  std::vector<std::int32_t> stale;
  for (const auto& [id, s] : sessions_) {
    if (s.requester == requester) stale.push_back(id);
  }
  for (std::int32_t id : stale) {
    const Envelope end = ServerMessages::endSession(now, id);
    // Only members are told; the requester gets no end message here, unlike in endSession().
    for (const auto& m : sessions_[id].members) {
      bool delivered = false;
      deliverToUser(m, end, out, delivered);
    }
    sessions_.erase(id);
    sessionOrder_.erase(std::remove(sessionOrder_.begin(), sessionOrder_.end(), id), sessionOrder_.end());
    ++counters_.sessionsEnded;
    if (config_.mediaSessions) config_.mediaSessions->forgetSession(id);
  }
}

// An unknown id returns false and changes nothing. Otherwise the requester and each member with a
// connection are told; offline ones get neither message nor push.
bool ControlSwitchboard::endSession(std::int32_t sessionId, std::int64_t now, std::vector<Delivery>& out) {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return false;
  const Envelope end = ServerMessages::endSession(now, sessionId);
  bool delivered = false;
  deliverToUser(it->second.requester, end, out, delivered);
  for (const auto& m : it->second.members) deliverToUser(m, end, out, delivered);
  // Erased only after the messages are made, since they read the members through this iterator.
  sessions_.erase(it);
  sessionOrder_.erase(std::remove(sessionOrder_.begin(), sessionOrder_.end(), sessionId), sessionOrder_.end());
  ++counters_.sessionsEnded;
  if (config_.mediaSessions) config_.mediaSessions->endSession(sessionId);
  return true;
}

void ControlSwitchboard::onStorageRequest(std::uint64_t connection, std::int64_t now, std::vector<Delivery>& out) {
  ++counters_.storageRequests;
  // Always exactly two slots (content and thumbnail), whatever `urlCount` asks for.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (config_.newStorageUrl) {
    for (int i = 0; i < 2; ++i) {
      // Called once per slot, so the provider is asked twice; both halves of a pair carry the same
      // URL.
      const std::string url = config_.newStorageUrl();
      pairs.emplace_back(url, url);
    }
  } else {
    platform::logWarning(kTag, "storage request answered without slots: no storage configured");
  }
  // The answer goes out even with an empty list, so the client is not left waiting.
  out.push_back({connection, ServerMessages::storageResponse(now, pairs, config_.reducedRedundancy)});
}

std::optional<std::uint64_t> ControlSwitchboard::connectionOf(const std::string& userKey) const {
  auto it = connections_.find(userKey);
  if (it == connections_.end()) return std::nullopt;
  return it->second;
}

std::optional<UserNumber> ControlSwitchboard::userOf(std::uint64_t connection) const {
  auto it = users_.find(connection);
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ControlSwitchboard::registeredNumbers() const {
  std::vector<std::string> keys;
  for (const auto& [key, c] : connections_) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<ControlSessionInfo> ControlSwitchboard::sessions() const {
  std::vector<ControlSessionInfo> list;
  // Copies the records, so the list stays usable when sessions end later.
  for (const auto& [id, s] : sessions_) list.push_back(s);
  return list;
}

}  // namespace zuvo::services
