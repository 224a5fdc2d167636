#pragma once
// Builders of every message the client writes to the control connection. Each fills a
// default-constructed envelope the caller provides: the header first, then one payload with every
// required field set. Any thread may build.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"

namespace zuvo {

class ControlMessageBuilder {
public:
  static constexpr std::string_view kDeviceType = "iPhone";
  static constexpr std::int32_t kVersion = 0;
  // The fixed identity, the callee of a join acknowledgement to a requester of country "fb".
  static constexpr std::string_view kFixedCountryCode = "fb";
  static constexpr std::string_view kFixedPhoneNumber = "123456789";
  // The text a client without media support shows for a media message.
  static constexpr std::string_view kMediaFallbackText = "Please upgrade to the newest version of ZuVO";
  static constexpr std::int32_t kDailyUserEventType = 1;

  // Media types of chat messages.
  static constexpr std::int32_t kMediaText = 0;
  static constexpr std::int32_t kMediaVoiceNote = 11;
  static constexpr std::int32_t kMediaImage = 20;
  static constexpr std::int32_t kMediaVideo = 30;

  // deviceType "iPhone", timeStamp the current time in milliseconds (truncated), version 0.
  static void fillMessageHeader(wire::control::ZuvoMessage& message);
  // The own country code and number (empty when not set), or the fixed identity.
  static void fillOwnNumber(wire::control::GlobalizedNumber& number, bool fixedIdentity);

  static void buildRegisterRequest(wire::control::ZuvoMessage& message);
  static void buildSessionRequest(wire::control::ZuvoMessage& message, const std::vector<std::string>& destinations);
  static void buildChatMessageBase(wire::control::ZuvoMessage& message, std::int32_t msgId,
                                   const std::vector<std::string>& destinations);
  static void buildTextChatMessage(wire::control::ZuvoMessage& message, const std::string& text, std::int32_t msgId,
                                   const std::vector<std::string>& destinations);
  static void buildMediaChatMessage(wire::control::ZuvoMessage& message, std::int32_t msgId,
                                    const std::vector<std::string>& destinations, std::int32_t mediaType,
                                    const std::string& url, const std::optional<std::string>& previewUrl,
                                    std::int32_t length, std::int32_t previewSize, std::int32_t attachmentSize);
  static void buildChatMessageAck(wire::control::ZuvoMessage& message, std::int32_t msgId,
                                  const wire::control::GlobalizedNumber& to);
  static void buildStorageRequest(wire::control::ZuvoMessage& message);
  static void buildKeepAliveRequest(wire::control::ZuvoMessage& message);
  static void buildEventMessage(wire::control::ZuvoMessage& message, std::int32_t eventType);
  static void buildJoinSessionAck(wire::control::ZuvoMessage& message, std::int32_t sessionId,
                                  const wire::control::GlobalizedNumber& requester);
};

}  // namespace zuvo
