#pragma once
// Frames and server messages for the control channel's tests.

#include <cstdint>
#include <string>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"

namespace zuvo::testing {

// The frame of a message (length prefix and body), of any size.
std::vector<std::uint8_t> frameOf(const wire::control::ZuvoMessage& message);
// Every whole frame in the bytes, parsed (a frame that does not parse ends the list).
std::vector<wire::control::ZuvoMessage> parseFrames(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> join(const std::vector<std::vector<std::uint8_t>>& parts);

wire::control::ZuvoMessage serverEnvelope(std::int64_t timeStampMillis = 1767225600000);
wire::control::ZuvoMessage registerResponse();
wire::control::ZuvoMessage keepAliveResponse();
wire::control::ZuvoMessage chatFrom(std::int32_t msgId, const std::string& countryCode, const std::string& number,
                                    const std::string& text, std::int64_t timeStampMillis = 1767225600000);
wire::control::ZuvoMessage chatAck(std::int32_t msgId);
wire::control::ZuvoMessage storageResponse(int pairs);
wire::control::ZuvoMessage sessionProceed(std::int32_t sessionId, const std::string& host, std::int32_t port);
wire::control::ZuvoMessage sessionUnknownPeers(const std::vector<std::string>& peers);
wire::control::ZuvoMessage joinSession(std::int32_t sessionId, const std::string& requesterCountry,
                                       const std::string& requesterNumber, const std::vector<std::string>& group);
wire::control::ZuvoMessage endSession(std::int32_t sessionId);
// A chat message whose serialized envelope is exactly `bodyBytes` long.
wire::control::ZuvoMessage chatWithBodySize(std::size_t bodyBytes, std::int32_t msgId = 7);

// The payload kind of an envelope ("registerReqM", "keepAliveReqM", ...; "none").
std::string payloadName(const wire::control::ZuvoMessage& message);
std::vector<std::string> payloadNames(const std::vector<wire::control::ZuvoMessage>& messages);

}  // namespace zuvo::testing
