/*
 * Pins down the wire format of media datagrams and the sequence counter used for audio. It checks
 * that length alone decides a datagram's kind, that built datagrams match byte for byte and split
 * back into header and payload, and that input that does not fit is refused. The counter is shared
 * by the whole process, so its test puts the old value back.
 */
#include "session/MediaDatagram.h"

#include <gtest/gtest.h>

#include <numeric>

#include "session/AudioFrame.h"
#include "session/AudioSequence.h"

using namespace zuvo;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MediaDatagramTest, KindIsToldByLengthAloneForEveryLength) {
  const std::map<std::size_t, MediaDatagramKind> known = {{0, MediaDatagramKind::SessionEnd},
                                                          {39, MediaDatagramKind::Audio},
                                                          {60, MediaDatagramKind::Stub},
                                                          {65, MediaDatagramKind::TalkEnd},
                                                          {75, MediaDatagramKind::TalkStart}};
  // Every length a receive can give, and beyond: only the five lengths mean anything.
  for (std::size_t length = 0; length <= kMediaReceiveLimit + 64; ++length) {
    auto it = known.find(length);
    const auto expected = it == known.end() ? MediaDatagramKind::Unknown : it->second;
    EXPECT_EQ(mediaDatagramKind(length), expected) << "length " << length;
  }
  // Cut to 16 bits this length would be 0 and pass for SessionEnd, so the full width has to be
  // compared.
  EXPECT_EQ(mediaDatagramKind(1u << 20), MediaDatagramKind::Unknown);
}

TEST(MediaDatagramTest, BuiltDatagramsHaveTheirExactBytes) {
  Bytes packet(29);
  // Fills the packet with 0xA0 to 0xBC, all different, so a shifted or swapped byte shows up in
  // the comparison.
  std::iota(packet.begin(), packet.end(), std::uint8_t{0xA0});
  struct Case {
    const char* name;
    Bytes built;
    Bytes header;
    std::size_t length;
    MediaDatagramKind kind;
  };
  // Headers are ten bytes, high byte first: a four-byte tag, two bytes of media type (0x0040 is
  // 64), two of sequence and two of payload length. 0x1D is 29, 0x41 is 65 and 0x37 is 55, which
  // with the header give 39, 75 and 65.
  const Case cases[] = {
      {"audio, sequence 1",
       buildAudioDatagram(1, packet),
       {0x00, 0xBC, 0x61, 0x4E, 0x00, 0x40, 0x00, 0x01, 0x00, 0x1D},
       39,
       MediaDatagramKind::Audio},
      {"audio, sequence 0x1234",
       buildAudioDatagram(0x1234, packet),
       {0x00, 0xBC, 0x61, 0x4E, 0x00, 0x40, 0x12, 0x34, 0x00, 0x1D},
       39,
       MediaDatagramKind::Audio},
      {"talk start",
       buildTalkStartDatagram(),
       {0x00, 0x00, 0x00, 0x12, 0x00, 0x40, 0x00, 0x01, 0x00, 0x41},
       75,
       MediaDatagramKind::TalkStart},
      {"talk end",
       buildTalkEndDatagram(),
       {0x00, 0x00, 0x00, 0x34, 0x00, 0x40, 0x00, 0x01, 0x00, 0x37},
       65,
       MediaDatagramKind::TalkEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.built.size(), c.length);
    EXPECT_EQ(Bytes(c.built.begin(), c.built.begin() + 10), c.header);
    EXPECT_EQ(mediaDatagramKind(c.built.size()), c.kind);
    const auto payload = mediaPayload(c.built);
    ASSERT_EQ(payload.size(), c.length - 10);
    if (c.kind == MediaDatagramKind::Audio) {
      EXPECT_EQ(Bytes(payload.begin(), payload.end()), packet);
    } else {
      // Talk start and talk end carry only zeros after the header; their payloads differ in length
      // alone.
      EXPECT_TRUE(std::all_of(payload.begin(), payload.end(), [](std::uint8_t b) { return b == 0; }));
    }
  }
}

TEST(MediaDatagramTest, WrongInputIsRefusedNotMisbuilt) {
  // An audio datagram carries exactly one 29-byte packet.
  for (std::size_t n : {0u, 1u, 28u, 30u, 320u}) EXPECT_TRUE(buildAudioDatagram(1, Bytes(n)).empty()) << n;
  // A negative tag or a payload that does not fit the 16-bit length is refused.
  EXPECT_FALSE(AudioFrame::create(-1, 1, Bytes(29)));
  EXPECT_FALSE(AudioFrame::create(std::numeric_limits<std::int32_t>::min(), 1, {}));
  // One byte more than the length field can hold, as 16 bits end at 65535.
  EXPECT_FALSE(AudioFrame::create(0, 1, Bytes(65536)));
  // Every variable field at its largest value: 65535 payload bytes plus the ten of the header make
  // 65545.
  auto biggest = AudioFrame::create(std::numeric_limits<std::int32_t>::max(), 0xFFFF, Bytes(65535));
  ASSERT_TRUE(biggest);
  EXPECT_EQ(biggest->length(), 65545u);
  EXPECT_EQ(Bytes(biggest->bytes().begin(), biggest->bytes().begin() + 10),
            (Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(biggest->mediaType(), 64);
  // The payload of a datagram shorter than the header is empty, not out of bounds.
  for (std::size_t n = 0; n <= 10; ++n) EXPECT_TRUE(mediaPayload(Bytes(n)).empty()) << n;
}

TEST(AudioSequenceTest, CountsUpAndWrapsToZeroNeverNegative) {
  // Negative inputs go to 0 rather than up by one: -2 gives 0, where a plain increment would give
  // -1.
  const std::pair<std::int16_t, std::int16_t> steps[] = {{0, 1},      {1, 2},  {32766, 32767}, {32767, 0},
                                                         {-32768, 0}, {-2, 0}, {-1, 0}};
  for (auto [from, to] : steps) EXPECT_EQ(AudioSequence::after(from), to) << from;

  // The process-wide counter: the numbers go on across sessions and wrap past 32767 to 0.
  const std::int16_t saved = AudioSequence::current();
  // next() steps first and returns the new value, so starting from 32766 the first call gives
  // 32767 and the second wraps.
  AudioSequence::setForTesting(32766);
  EXPECT_EQ(AudioSequence::next(), 32767);
  EXPECT_EQ(AudioSequence::next(), 0);
  EXPECT_EQ(AudioSequence::next(), 1);
  // Restores the shared counter so that later tests in the same process go on from where it stood.
  AudioSequence::setForTesting(saved);
}

}  // namespace
