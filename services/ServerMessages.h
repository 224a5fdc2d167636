#pragma once
// Builders of every envelope the control stand-in sends. Each sets the three required header fields
// (device type "server", the time stamp in milliseconds, version 0) and one payload with all of its
// required fields.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "services/UserNumber.h"

namespace zuvo::services {

class ServerMessages {
public:
  using Envelope = wire::control::ZuvoMessage;

  static constexpr const char* kDeviceType = "server";
  static constexpr const char* kConnectProtocol = "udp";

  static void fillHeader(Envelope& message, std::int64_t timeStampMillis);
  static void fillNumber(wire::control::GlobalizedNumber& out, const UserNumber& user);

  static Envelope registerResponse(std::int64_t now, bool ok);
  static Envelope keepAliveResponse(std::int64_t now, std::int32_t seq);
  static Envelope sessionProceed(std::int64_t now, std::int32_t sessionId, const std::string& mediaHost,
                                 std::int32_t mediaPort);
  static Envelope sessionRefused(std::int64_t now, const std::vector<std::string>& unknownPeers);
  static Envelope joinSession(std::int64_t now, std::int32_t sessionId, const UserNumber& requester,
                              const std::vector<UserNumber>& members, const std::string& mediaHost,
                              std::int32_t mediaPort);
  static Envelope endSession(std::int64_t now, std::int32_t sessionId);
  // Each pair is (getUrl, putUrl).
  static Envelope storageResponse(std::int64_t now, const std::vector<std::pair<std::string, std::string>>& pairs,
                                  bool reducedRedundancy);
  // A well-formed envelope whose body is at least `bodyBytes` long (padding in the device type), for
  // the oversized-frame knob; it carries a payload the client ignores.
  static Envelope padded(std::int64_t now, std::size_t bodyBytes);
};

}  // namespace zuvo::services
