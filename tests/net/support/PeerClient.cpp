/*
 * Connects to a server on the loopback interface, sends framed messages and gathers the ones that
 * come back. Nothing is read in the background: bytes are taken from the socket only while
 * waitForPayloads() runs, which calls readFor() in short slices. Parsed messages pile up in
 * received_ and are not removed, so later waits also count earlier arrivals.
 */
#include "tests/net/support/PeerClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/net/support/WireFrames.h"

namespace zuvo::testing {

namespace ctl = zuvo::wire::control;

PeerClient::~PeerClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool PeerClient::connect(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

bool PeerClient::registerAs(const std::string& countryCode, const std::string& number) {
  // The envelope supplies the timestamp and version; only its device type is replaced.
  ctl::ZuvoMessage m = serverEnvelope();
  m.set_devicetype("peer");
  ctl::RegisterReqM* r = m.mutable_registerreqm();
  r->set_magicnumber(1);
  r->mutable_mynumber()->set_countrycode(countryCode);
  r->mutable_mynumber()->set_phonenumber(number);
  return send(m);
}

bool PeerClient::send(const ctl::ZuvoMessage& message) {
  const std::vector<std::uint8_t> bytes = frameOf(message);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // The socket may take only part of the frame, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void PeerClient::readFor(int milliseconds) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, milliseconds) <= 0) return;
  std::uint8_t buffer[4096];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n <= 0) return;
  reader_.append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
  // One read can hold several frames or a piece of one. Whole frames are taken out here, and an
  // unfinished one stays in reader_ for the next call.
  for (;;) {
    const wire::FrameResult frame = reader_.next();
    if (frame.status == wire::FrameStatus::NeedMore || frame.status == wire::FrameStatus::BadPrefix) break;
    if (frame.status != wire::FrameStatus::Frame) continue;
    ctl::ZuvoMessage m;
    if (m.ParseFromArray(frame.body.data(), static_cast<int>(frame.body.size()))) received_.push_back(std::move(m));
  }
}

bool PeerClient::waitForPayloads(const std::string& payload, std::size_t count, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    std::size_t n = 0;
    // The count runs over everything received so far: after one matching frame, waiting for the
    // next one needs a count of 2.
    for (const auto& m : received_) n += payloadName(m) == payload ? 1 : 0;
    if (n >= count) return true;
    // Checked after the count, so a wait of 0 seconds still succeeds when enough frames have
    // already been collected.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    readFor(10);
  }
}

}  // namespace zuvo::testing
