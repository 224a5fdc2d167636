/*
 * Sorts relay datagrams by a zero tag first and by exact length second, and builds and unpacks the
 * punch form.
 */
#include "services/RelayDatagram.h"

namespace zuvo::services {

RelayDatagram::Kind RelayDatagram::classify(std::span<const std::uint8_t> d) {
  if (d.empty()) return Kind::Empty;
  // The tag must be tested before the length: a punch with a 35-byte identity is 39 bytes long,
  // the same as audio.
  if (d.size() >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0) {
    const std::size_t n = d.size() - 4;
    if (n == 0 || n > kMaxIdentityBytes) return Kind::Other;
    for (std::size_t i = 4; i < d.size(); ++i) {
      // Bytes from 0x80 up pass, so identities are not limited to ASCII.
      if (d[i] < 0x20 || d[i] == 0x7F) return Kind::Other;
    }
    return Kind::Punch;
  }
  switch (d.size()) {
    case kAudioBytes: return Kind::Audio;
    case kTalkStartBytes: return Kind::TalkStart;
    case kTalkEndBytes: return Kind::TalkEnd;
    default: return Kind::Other;
  }
}

std::string RelayDatagram::punchIdentity(std::span<const std::uint8_t> d) {
  if (d.size() <= 4) return {};
  return std::string(reinterpret_cast<const char*>(d.data()) + 4, d.size() - 4);
}

std::string RelayDatagram::punch(const std::string& identity) { return std::string(4, '\0') + identity; }

}  // namespace zuvo::services
