#pragma once
// What a datagram arriving at the media relay is. The tag (the first four bytes, big-endian) tells a
// punch from the rest: a punch has tag 0 and carries the sender's identity ("countryCode#number")
// after it; every other kind is known by its total length, as the clients tell them apart.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zuvo::services {

class RelayDatagram {
public:
  enum class Kind { Empty, Punch, Audio, TalkStart, TalkEnd, Other };

  static constexpr std::size_t kAudioBytes = 39;
  static constexpr std::size_t kTalkStartBytes = 75;
  static constexpr std::size_t kTalkEndBytes = 65;
  static constexpr std::size_t kMaxIdentityBytes = 64;

  // A punch whose identity is empty, too long or holds control bytes counts as Other.
  static Kind classify(std::span<const std::uint8_t> datagram);
  // The identity of a punch (classify() gave Punch).
  static std::string punchIdentity(std::span<const std::uint8_t> datagram);
  // The voice kinds the relay forwards.
  static bool isVoice(Kind kind) { return kind == Kind::Audio || kind == Kind::TalkStart || kind == Kind::TalkEnd; }
  // A punch datagram for `identity`, as a client builds it.
  static std::string punch(const std::string& identity);
};

}  // namespace zuvo::services
