// Speex coding cost per 20-ms frame: through ZuVOSpeex (with its lock and checks) and with the same
// calls on libspeex directly. "rt_share" is CPU time per second of audio: 0.02 means 2% of real time.
#include <benchmark/benchmark.h>
#include <speex/speex.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "session/ZuVOSpeex.h"

namespace {

// A frame is 160 samples, 20 ms at 8000 Hz, so the input is 40,000 samples long.
constexpr std::size_t kFrames = 250;  // five seconds of input, cycled

// Builds a repeatable signal once: a 130 Hz tone with harmonics up to 1040 Hz that get weaker as
// they rise, swelling and fading 3.5 times a second, plus a little noise.
const std::vector<std::int16_t>& speechLike() {
  static const std::vector<std::int16_t> samples = [] {
    std::vector<std::int16_t> out(kFrames * 160);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double t = static_cast<double>(i) / 8000.0;
      const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.5 * t);
      double v = 0;
      for (int h = 1; h <= 8; ++h) v += std::sin(2 * std::numbers::pi * 130 * h * t) / h;
      seed = seed * 1664525u + 1013904223u;
      // The top 16 bits of the generator give 0 up to just under 1, which becomes noise between
      // -300 and 300.
      const double noise = (static_cast<double>(seed >> 16) / 65536.0 - 0.5) * 600;
      // The clamp comes before the cast because converting a double outside the int16 range is
      // undefined.
      out[i] = static_cast<std::int16_t>(std::clamp(5000 * env * v + noise, -32768.0, 32767.0));
    }
    return out;
  }();
  return samples;
}

// One coder encodes the frames in order, since Speex carries state from frame to frame.
const std::vector<std::vector<std::uint8_t>>& packets() {
  static const std::vector<std::vector<std::uint8_t>> all = [] {
    zuvo::ZuVOSpeex coder;
    coder.acquire();
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t f = 0; f < kFrames; ++f) {
      std::vector<std::uint8_t> p(160);
      // encode returns the number of bytes used, and the 160-byte buffer is cut down to it.
      p.resize(coder.encode(std::span(speechLike()).subspan(f * 160, 160), p));
      out.push_back(p);
    }
    coder.release();
    return out;
  }();
  return all;
}

// The inverted rate is time divided by seconds of audio. For 1,000 frames, 20 s of audio, 0.1 s of
// CPU gives 0.005.
void realtimeShare(benchmark::State& state) {
  state.counters["rt_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.020,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same set-up and per-frame calls as ZuVOSpeex, without it.
struct DirectCoder {
  DirectCoder() {
    speex_bits_init(&encodeBits);
    speex_bits_init(&decodeBits);
    encoder = speex_encoder_init(&speex_nb_mode);
    decoder = speex_decoder_init(&speex_nb_mode);
    int quality = 6, complexity = 10;
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(encoder, SPEEX_SET_COMPLEXITY, &complexity);
  }
  ~DirectCoder() {
    speex_bits_destroy(&encodeBits);
    speex_bits_destroy(&decodeBits);
    speex_encoder_destroy(encoder);
    speex_decoder_destroy(decoder);
  }
  // Each direction has its own bit buffer, so encoding and decoding don't disturb each other.
  SpeexBits encodeBits, decodeBits;
  void* encoder;
  void* decoder;
};

void BM_ZuVOSpeexEncode(benchmark::State& state) {
  zuvo::ZuVOSpeex coder;
  coder.acquire();
  std::uint8_t out[160];
  std::size_t f = 0;
  for (auto _ : state) {
    // The index wraps, so call 250 uses frame 0 again.
    benchmark::DoNotOptimize(coder.encode(std::span(speechLike()).subspan((f++ % kFrames) * 160, 160), out));
  }
  coder.release();
  realtimeShare(state);
}
BENCHMARK(BM_ZuVOSpeexEncode);

void BM_LibspeexEncode(benchmark::State& state) {
  DirectCoder c;
  char out[160];
  std::vector<std::int16_t> frame(160);
  std::size_t f = 0;
  for (auto _ : state) {
    const auto* in = speechLike().data() + (f++ % kFrames) * 160;
    // speex_encode_int takes a non-const pointer, so it gets a copy instead of the shared input.
    std::copy_n(in, 160, frame.begin());
    // Without the reset, each frame's bits would be added behind the previous ones.
    speex_bits_reset(&c.encodeBits);
    speex_encode_int(c.encoder, frame.data(), &c.encodeBits);
    // Appends the value 15 in five bits, which must happen before the bits are written out as
    // bytes.
    speex_bits_pack(&c.encodeBits, 15, 5);
    benchmark::DoNotOptimize(speex_bits_write(&c.encodeBits, out, 160));
  }
  realtimeShare(state);
}
BENCHMARK(BM_LibspeexEncode);

void BM_ZuVOSpeexDecode(benchmark::State& state) {
  zuvo::ZuVOSpeex coder;
  coder.acquire();
  std::int16_t out[160];
  std::size_t f = 0;
  for (auto _ : state) benchmark::DoNotOptimize(coder.decode(packets()[f++ % kFrames], out));
  coder.release();
  realtimeShare(state);
}
BENCHMARK(BM_ZuVOSpeexDecode);

void BM_LibspeexDecode(benchmark::State& state) {
  DirectCoder c;
  std::int16_t out[160];
  std::size_t f = 0;
  for (auto _ : state) {
    const auto& p = packets()[f++ % kFrames];
    // Replaces the buffer's content with the packet, so no separate reset is needed here.
    speex_bits_read_from(&c.decodeBits, reinterpret_cast<const char*>(p.data()), static_cast<int>(p.size()));
    benchmark::DoNotOptimize(speex_decode_int(c.decoder, &c.decodeBits, out));
  }
  realtimeShare(state);
}
BENCHMARK(BM_LibspeexDecode);

}  // namespace

BENCHMARK_MAIN();
