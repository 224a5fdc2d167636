/*
 * Wraps the Speex library's encoder and decoder behind a use count and one mutex. The public
 * methods take the lock, while create(), destroy() and noteFailure() expect it to be held already.
 * Encoding and decoding do nothing until acquire() has been called. A packet is screened before it
 * reaches the library, and a failure at either stage becomes one frame of silence plus a count.
 */
#include "session/ZuVOSpeex.h"

#include <algorithm>
#include <string>

#include "platform/base/Log.h"

namespace zuvo {

namespace {

constexpr const char* kTag = "ZuVOSpeex";
// The terminator code behind every frame: 15 in 5 bits.
constexpr int kTerminatorCode = 15;
constexpr int kTerminatorBits = 5;

}  // namespace

ZuVOSpeex::~ZuVOSpeex() {
  std::lock_guard lock(mutex_);
  // Frees the library's objects once, however many uses are still open.
  if (useCount_ > 0) destroy();
}

void ZuVOSpeex::acquire() {
  std::lock_guard lock(mutex_);
  if (useCount_++ == 0) create();
}

void ZuVOSpeex::release() {
  std::lock_guard lock(mutex_);
  // A release without a matching acquire is ignored, so the count cannot go below zero and the
  // objects are not destroyed twice.
  if (useCount_ == 0) return;
  if (--useCount_ == 0) destroy();
}

void ZuVOSpeex::create() {
  speex_bits_init(&encodeBits_);
  speex_bits_init(&decodeBits_);
  encoder_ = speex_encoder_init(&speex_nb_mode);
  decoder_ = speex_decoder_init(&speex_nb_mode);
  int quality = kQuality;
  int complexity = kComplexity;
  speex_encoder_ctl(encoder_, SPEEX_SET_QUALITY, &quality);
  speex_encoder_ctl(encoder_, SPEEX_SET_COMPLEXITY, &complexity);
  // The frame sizes are read back from the library; encode() and decode() check their spans
  // against them.
  speex_encoder_ctl(encoder_, SPEEX_GET_FRAME_SIZE, &encoderFrameSize_);
  speex_decoder_ctl(decoder_, SPEEX_GET_FRAME_SIZE, &decoderFrameSize_);
}

void ZuVOSpeex::destroy() {
  speex_bits_destroy(&encodeBits_);
  speex_bits_destroy(&decodeBits_);
  speex_decoder_destroy(decoder_);
  speex_encoder_destroy(encoder_);
  encoder_ = decoder_ = nullptr;
}

std::size_t ZuVOSpeex::encode(std::span<const std::int16_t> samples, std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  // The frame size keeps its value after destroy(), so the use count is what shows that the
  // encoder exists.
  if (useCount_ == 0 || samples.size() != static_cast<std::size_t>(encoderFrameSize_) || out.empty()) return 0;
  speex_bits_reset(&encodeBits_);
  // The library takes a writable pointer but does not change the input.
  speex_encode_int(encoder_, const_cast<spx_int16_t*>(samples.data()), &encodeBits_);
  // 220 frame bits and 5 terminator bits make 225, which the library pads to 29 whole bytes.
  speex_bits_pack(&encodeBits_, kTerminatorCode, kTerminatorBits);
  const int limit = static_cast<int>(std::min<std::size_t>(out.size(), static_cast<std::size_t>(encoderFrameSize_)));
  const int written = speex_bits_write(&encodeBits_, reinterpret_cast<char*>(out.data()), limit);
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

bool ZuVOSpeex::decodable(std::span<const std::uint8_t> packet) {
  if (packet.empty()) return false;
  // The first five bits: the wideband flag and the narrowband mode. The client's packets are
  // narrowband; modes 9 to 12 do not exist and 15 is a bare terminator.
  const std::uint8_t first = packet[0];
  if (first & 0x80) return false;
  // The mode is the four bits below the top one: 0x28 gives mode 5 and passes, 0x48 gives 9 and
  // 0x78 gives 15, and both are refused.
  const int mode = (first >> 3) & 0x0F;
  return mode <= 8 || mode == 13 || mode == 14;
}

std::size_t ZuVOSpeex::decode(std::span<const std::uint8_t> packet, std::span<std::int16_t> out) {
  std::lock_guard lock(mutex_);
  const auto frame = static_cast<std::size_t>(decoderFrameSize_);
  if (useCount_ == 0 || out.size() < frame) return 0;
  // The size limit is 320 bytes for a frame of 160 samples.
  bool ok = decodable(packet) && packet.size() <= frame * 2;
  if (ok) {
    speex_bits_read_from(&decodeBits_, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()));
    // A zero result alone is not enough: the remaining bit count turns negative when the decoder
    // has read past the end of a packet that was cut short.
    ok = speex_decode_int(decoder_, &decodeBits_, out.data()) == 0 && speex_bits_remaining(&decodeBits_) >= 0;
  }
  if (!ok) {
    // Overwrites what a failed decode may have left in the output. The full frame length is still
    // returned, so playback keeps its timing.
    std::fill_n(out.begin(), frame, std::int16_t{0});
    noteFailure();
  }
  return frame;
}

void ZuVOSpeex::noteFailure() {
  // Writes a line at failures 1, 1000, 2000 and so on. The counter itself is exact.
  ++decodeFailures_;
  // One line for the first and then one per thousand, not one per 20 ms of a bad stream.
  if (decodeFailures_ == 1 || decodeFailures_ % 1000 == 0) {
    platform::logWarning(kTag,
                         std::to_string(decodeFailures_) + " Speex packet(s) could not be decoded; played as silence");
  }
}

int ZuVOSpeex::useCount() const {
  std::lock_guard lock(mutex_);
  return useCount_;
}

std::uint64_t ZuVOSpeex::decodeFailures() const {
  std::lock_guard lock(mutex_);
  return decodeFailures_;
}

}  // namespace zuvo
