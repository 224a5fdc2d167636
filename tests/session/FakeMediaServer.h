#pragma once
// The media server end of a session for the media session's tests: a UDP socket on loopback that
// keeps every datagram it is sent, stamped with the time the test gives, and answers the address
// the latest datagram came from.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/net/SocketAddress.h"
#include "platform/net/UdpSocket.h"

namespace zuvo::testing {

struct ServerDatagram {
  double time = 0;             // the stamp given to drain()
  std::uint16_t fromPort = 0;  // the client's source port
  std::vector<std::uint8_t> bytes;

  // Four zero bytes and an identity.
  bool isPunch() const;
};

class FakeMediaServer {
public:
  FakeMediaServer();

  std::uint16_t port() const;
  // Takes every datagram waiting now and stamps it with `time`.
  void drain(double time);
  std::vector<ServerDatagram> received() const;
  std::vector<ServerDatagram> punches() const;
  // Every datagram that is not a punch.
  std::vector<ServerDatagram> media() const;
  // The source ports in the order they first appeared, with the stamp of their first datagram.
  std::vector<std::pair<double, std::uint16_t>> ports() const;

  // Sends to the address of the latest datagram received; false when none came yet.
  bool send(std::span<const std::uint8_t> bytes);
  bool sendEmpty() { return send({}); }

private:
  std::shared_ptr<platform::UdpSocket> socket_;
  mutable std::mutex mutex_;
  std::vector<ServerDatagram> received_;
  platform::SocketAddress client_;
};

}  // namespace zuvo::testing
