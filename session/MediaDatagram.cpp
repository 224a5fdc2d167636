/*
 * Maps datagram lengths to kinds and builds the three datagrams the client sends. The builders
 * share frameBytes(), which lets AudioFrame write the header and returns an empty vector if the
 * frame is refused. Lengths carry the meaning here, so a changed payload size would make a
 * receiver take the datagram for another kind.
 */
#include "session/MediaDatagram.h"

#include <array>

#include "session/AudioFrame.h"

namespace zuvo {

MediaDatagramKind mediaDatagramKind(std::size_t length) {
  switch (length) {
    case 0: return MediaDatagramKind::SessionEnd;
    case kAudioDatagramLength: return MediaDatagramKind::Audio;
    case kStubDatagramLength: return MediaDatagramKind::Stub;
    case kTalkEndDatagramLength: return MediaDatagramKind::TalkEnd;
    case kTalkStartDatagramLength: return MediaDatagramKind::TalkStart;
    default: return MediaDatagramKind::Unknown;
  }
}

const char* mediaDatagramKindName(MediaDatagramKind kind) {
  switch (kind) {
    case MediaDatagramKind::SessionEnd: return "session end";
    case MediaDatagramKind::Audio: return "audio";
    case MediaDatagramKind::Stub: return "stub";
    case MediaDatagramKind::TalkEnd: return "talk end";
    case MediaDatagramKind::TalkStart: return "talk start";
    case MediaDatagramKind::Unknown: break;
  }
  return "unknown";
}

namespace {

std::vector<std::uint8_t> frameBytes(std::int32_t tag, std::uint16_t sequence, std::span<const std::uint8_t> payload) {
  auto frame = AudioFrame::create(tag, sequence, payload);
  if (!frame) return {};
  // Copies the bytes out, because the span points into a frame that dies on return.
  return {frame->bytes().begin(), frame->bytes().end()};
}

}  // namespace

std::vector<std::uint8_t> buildAudioDatagram(std::uint16_t sequence, std::span<const std::uint8_t> packet) {
  // Exactly 29 bytes are required: with the 10-byte header they give 39, the length recognised as
  // audio.
  if (packet.size() != kSpeexPacketLength) return {};
  return frameBytes(kAudioFrameTag, sequence, packet);
}

std::vector<std::uint8_t> buildTalkStartDatagram() {
  // 75 - 10 = 65 zero bytes. The sequence is fixed at 1, so talk markers do not advance the audio
  // counter.
  static constexpr std::array<std::uint8_t, kTalkStartDatagramLength - kMediaHeaderLength> zeros{};
  return frameBytes(kTalkStartTag, 1, zeros);
}

std::vector<std::uint8_t> buildTalkEndDatagram() {
  static constexpr std::array<std::uint8_t, kTalkEndDatagramLength - kMediaHeaderLength> zeros{};
  return frameBytes(kTalkEndTag, 1, zeros);
}

// The result is a view into the caller's buffer, valid only as long as that buffer. A 39-byte
// datagram gives 29 bytes; one of exactly 10 gives none.
std::span<const std::uint8_t> mediaPayload(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kMediaHeaderLength) return {};
  return datagram.subspan(kMediaHeaderLength);
}

}  // namespace zuvo
