/*
 * Plays the server end over one loopback UDP socket. drain() empties the socket into a
 * mutex-guarded list and remembers the last sender, the readers work on copies of that list, and
 * send() answers that sender. A test must therefore drain at least one datagram before it can
 * send.
 */
#include "tests/session/FakeMediaServer.h"

#include <algorithm>
#include <array>

namespace zuvo::testing {

bool ServerDatagram::isPunch() const {
  // The size test comes first, so begin() + 4 stays in range. Exactly four zero bytes, or an empty
  // datagram, is not a punch.
  return bytes.size() > 4 && std::all_of(bytes.begin(), bytes.begin() + 4, [](std::uint8_t b) { return b == 0; });
}

FakeMediaServer::FakeMediaServer() : socket_(platform::UdpSocket::create()) {
  socket_->open(platform::IpFamily::V4, "127.0.0.1", 0);
}

std::uint16_t FakeMediaServer::port() const { return socket_->localAddress().port(); }

void FakeMediaServer::drain(double time) {
  std::array<std::uint8_t, 2048> buffer;
  for (;;) {
    const platform::Datagram d = socket_->receive(buffer, 0);
    // Only an error ends the loop, not a size of zero, so an empty datagram received without error
    // is recorded too.
    if (d.error != 0) break;
    std::lock_guard l(mutex_);
    received_.push_back({time, d.from.port(), {d.bytes.begin(), d.bytes.end()}});
    client_ = d.from;
  }
}

std::vector<ServerDatagram> FakeMediaServer::received() const {
  std::lock_guard l(mutex_);
  return received_;
}

std::vector<ServerDatagram> FakeMediaServer::punches() const {
  std::vector<ServerDatagram> out;
  for (auto& d : received()) {
    if (d.isPunch()) out.push_back(d);
  }
  return out;
}

std::vector<ServerDatagram> FakeMediaServer::media() const {
  std::vector<ServerDatagram> out;
  for (auto& d : received()) {
    if (!d.isPunch()) out.push_back(d);
  }
  return out;
}

std::vector<std::pair<double, std::uint16_t>> FakeMediaServer::ports() const {
  std::vector<std::pair<double, std::uint16_t>> out;
  for (auto& d : received()) {
    // Datagrams from ports 5000, 5001, 5000 give two entries, the first keeping its earlier stamp.
    if (std::none_of(out.begin(), out.end(), [&](auto& p) { return p.second == d.fromPort; })) {
      out.emplace_back(d.time, d.fromPort);
    }
  }
  return out;
}

bool FakeMediaServer::send(std::span<const std::uint8_t> bytes) {
  platform::SocketAddress to;
  {
    std::lock_guard l(mutex_);
    to = client_;
  }
  if (!to.isValid()) return false;
  // The comparison is signed, so a negative result cannot match a size, and an empty datagram
  // succeeds with 0.
  return socket_->sendTo(bytes, to) == static_cast<std::ptrdiff_t>(bytes.size());
}

}  // namespace zuvo::testing
