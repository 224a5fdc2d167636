#pragma once
// A second client of the control stand-in for loopback tests: a plain blocking socket to 127.0.0.1
// that writes frames and collects the frames it receives. Every wait is bounded.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ProtoBuf/FrameReader.h"
#include "ProtoBuf/ZuvoMessages.pb.h"

namespace zuvo::testing {

class PeerClient {
public:
  PeerClient() = default;
  ~PeerClient();
  PeerClient(const PeerClient&) = delete;
  PeerClient& operator=(const PeerClient&) = delete;

  bool connect(std::uint16_t port);
  // Sends a registration of `countryCode` / `number`.
  bool registerAs(const std::string& countryCode, const std::string& number);
  bool send(const wire::control::ZuvoMessage& message);
  // Reads until `count` frames of this payload have arrived in all, or `seconds` of real time passed.
  bool waitForPayloads(const std::string& payload, std::size_t count, double seconds);
  std::vector<wire::control::ZuvoMessage> received() const { return received_; }

private:
  void readFor(int milliseconds);

  int fd_ = -1;
  wire::FrameReader reader_;
  std::vector<wire::control::ZuvoMessage> received_;
};

}  // namespace zuvo::testing
