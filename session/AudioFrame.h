#pragma once
// The media frame the client sends: media type 64. Audio, talk-start and talk-end datagrams are
// all audio frames (see MediaDatagram.h).

#include <optional>

#include "session/MediaFrame.h"

namespace zuvo {

class AudioFrame final : public MediaFrame {
public:
  static constexpr std::uint16_t kMediaType = 64;

  // Nullopt for a negative tag or a payload beyond 65535 bytes.
  static std::optional<AudioFrame> create(std::int32_t tag, std::uint16_t sequence,
                                          std::span<const std::uint8_t> payload);

  std::uint16_t mediaType() const override { return kMediaType; }

private:
  AudioFrame(std::int32_t tag, std::uint16_t sequence, std::span<const std::uint8_t> payload)
      : MediaFrame(tag, kMediaType, sequence, payload) {}
};

}  // namespace zuvo
