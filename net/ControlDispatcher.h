#pragma once
// Hands each received envelope to the handler of its payload, on the control thread. The payloads
// are tested in a fixed order and only the first present one is handled; an envelope with none, or
// with a payload the client does not handle, changes nothing.

#include <cstdint>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "net/ConnectionState.h"

namespace zuvo {

class ControlRxTxImpl;

class ControlDispatcher {
public:
  enum class Handled {
    Nothing,
    Registration,
    SessionAnswer,
    JoinSession,
    KeepAlive,
    EndSession,
    ChatMessage,
    ChatMessageAck,
    StorageAnswer,
  };

  static constexpr const char* kContactsNotOnZuvoText =
      "Above phone contacts are not on ZuVO. You can SMS them to use ZuVO by pressing Invite.";
  static constexpr const char* kIncomingCallFormat = "Incoming ZuVO call from %@\n";

  explicit ControlDispatcher(ControlRxTxImpl& control);

  // `generation` is the connection the envelope arrived on. Payloads handed on are moved out of it.
  Handled dispatch(wire::control::ZuvoMessage& envelope, ConnectionState::Generation generation);

  void handleSessionResponse(const wire::control::SessionRespS& response);
  void handleJoinSession(const wire::control::JoinSessionS& join);
  void handleChatMessage(wire::control::ZuvoMessage& envelope);

  // The members of an incoming call: each group entry, with the own number (compared ignoring case)
  // replaced by the requester's.
  static std::vector<std::string> callMembers(const wire::control::JoinSessionS& join, const std::string& ownNumber);
  // Seconds since 1970 of a received chat: the envelope's milliseconds divided by 1000, truncated
  // toward zero.
  static std::int64_t chatDateSeconds(std::int64_t timeStampMillis) { return timeStampMillis / 1000; }

private:
  ControlRxTxImpl& control_;
};

}  // namespace zuvo
