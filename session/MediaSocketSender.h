#pragma once
// Hands the live codec's audio datagrams to the session's media socket. The socket object stays
// the same across re-opens (only its descriptor changes), so capture always sends on the current
// descriptor, never on a closed one.

#include <memory>
#include <span>

#include "platform/net/UdpSocket.h"
#include "session/AudioDatagramSender.h"

namespace zuvo {

class MediaSocketSender final : public AudioDatagramSender {
public:
  explicit MediaSocketSender(std::shared_ptr<platform::UdpSocket> socket) : socket_(std::move(socket)) {}

  void sendAudioDatagram(std::span<const std::uint8_t> datagram) override { socket_->send(datagram); }

private:
  const std::shared_ptr<platform::UdpSocket> socket_;
};

}  // namespace zuvo
