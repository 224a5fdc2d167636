#pragma once
// A Speex narrowband coder: one encoder and one decoder with their bit buffers, made on the first
// acquire() and destroyed by the release() that brings the use count back to 0. Quality 6,
// complexity 10, no variable bit rate, no voice detection; every frame of 160 samples (20 ms at
// 8000 Hz) becomes one packet of 29 bytes: 220 bits of frame and the 5-bit terminator.
//
// Each user of the coder (the live codec, the voice notes) owns its own instance, so overlapping
// use never mixes their coder states; the bytes are the same either way. Every operation holds the
// instance's lock for its whole duration, so an instance may be shared between threads.
//
// A packet the decoder cannot take (an invalid mode, one that runs past its end) decodes to silence
// and is counted; such packets never reach the library's own error output.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include <speex/speex.h>

namespace zuvo {

class ZuVOSpeex {
public:
  static constexpr int kQuality = 6;
  static constexpr int kComplexity = 10;
  static constexpr std::size_t kFrameSamples = 160;
  static constexpr std::size_t kPacketBytes = 29;

  ZuVOSpeex() = default;
  ~ZuVOSpeex();
  ZuVOSpeex(const ZuVOSpeex&) = delete;
  ZuVOSpeex& operator=(const ZuVOSpeex&) = delete;

  void acquire();
  void release();

  // Encodes one frame of 160 samples into `out` (at most 160 bytes of it); returns the bytes
  // written: 29. 0, with nothing written, when the coder is not acquired or the input is not one frame.
  std::size_t encode(std::span<const std::int16_t> samples, std::span<std::uint8_t> out);
  // Decodes one packet into `out` (at least 160 samples); returns 160. A packet that cannot be
  // decoded gives 160 samples of silence. 0, with nothing written, when not acquired or `out` is short.
  std::size_t decode(std::span<const std::uint8_t> packet, std::span<std::int16_t> out);

  int useCount() const;
  // Packets decoded to silence because they could not be decoded.
  std::uint64_t decodeFailures() const;

private:
  void create();
  void destroy();
  // Whether the decoder can take the packet without running into its own error paths.
  static bool decodable(std::span<const std::uint8_t> packet);
  void noteFailure();

  mutable std::mutex mutex_;
  int useCount_ = 0;
  void* encoder_ = nullptr;
  void* decoder_ = nullptr;
  SpeexBits encodeBits_{};
  SpeexBits decodeBits_{};
  int encoderFrameSize_ = 0;
  int decoderFrameSize_ = 0;
  std::uint64_t decodeFailures_ = 0;
};

}  // namespace zuvo
