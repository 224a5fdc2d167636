#pragma once
// Where the live codec hands each captured audio datagram: the media session plugs in its socket
// (always its current one, also after a re-open). Called on the thread that runs the capture queue.

#include <cstdint>
#include <span>

namespace zuvo {

class AudioDatagramSender {
public:
  virtual ~AudioDatagramSender() = default;
  // Sends one datagram; a failure loses that datagram only.
  virtual void sendAudioDatagram(std::span<const std::uint8_t> datagram) = 0;
};

}  // namespace zuvo
