#pragma once
// The datagrams of a push-to-talk session on its UDP socket, and how a receiver tells them apart:
// by total length alone, without reading a header field.
//
//   length  kind         sent by the client
//   0       session end  never (the media server ends a session with it)
//   39      audio        every 20 ms while talking: tag 12345678, the next sequence number, one
//                        29-byte Speex frame
//   60      stub         never; its 50 bytes after the header are not interpreted
//   65      talk end     after each talk burst: tag 52, sequence 1, 55 zero bytes
//   75      talk start   before each talk burst: tag 18, sequence 1, 65 zero bytes
//   other   unknown      ignored (but counted as traffic)

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zuvo {

inline constexpr std::int32_t kAudioFrameTag = 12345678;
inline constexpr std::int32_t kTalkStartTag = 18;
inline constexpr std::int32_t kTalkEndTag = 52;

inline constexpr std::size_t kMediaHeaderLength = 10;
inline constexpr std::size_t kSpeexPacketLength = 29;
inline constexpr std::size_t kAudioDatagramLength = 39;
inline constexpr std::size_t kStubDatagramLength = 60;
inline constexpr std::size_t kTalkEndDatagramLength = 65;
inline constexpr std::size_t kTalkStartDatagramLength = 75;
// A receive takes at most this much; a longer datagram arrives cut to it.
inline constexpr std::size_t kMediaReceiveLimit = 1024;

enum class MediaDatagramKind { SessionEnd, Audio, Stub, TalkEnd, TalkStart, Unknown };

MediaDatagramKind mediaDatagramKind(std::size_t length);
const char* mediaDatagramKindName(MediaDatagramKind kind);

// The 39-byte audio datagram carrying `packet` (which must hold 29 bytes; empty otherwise).
std::vector<std::uint8_t> buildAudioDatagram(std::uint16_t sequence, std::span<const std::uint8_t> packet);
std::vector<std::uint8_t> buildTalkStartDatagram();
std::vector<std::uint8_t> buildTalkEndDatagram();

// The bytes after the header (empty for a datagram shorter than the header).
std::span<const std::uint8_t> mediaPayload(std::span<const std::uint8_t> datagram);

}  // namespace zuvo
