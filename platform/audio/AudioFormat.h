#pragma once
// The linear PCM formats the audio layer handles: signed 16-bit samples in native byte order,
// packed, one sample per frame and per packet, mono. The client uses one of them for everything:
// 8000 Hz, in buffers of 320 bytes (160 samples, 20 ms), which is also one Speex frame.

#include <cstddef>
#include <cstdint>

namespace zuvo::platform {

struct AudioFormat {
  double sampleRate = 8000.0;
  std::uint32_t channels = 1;
  std::uint32_t bitsPerChannel = 16;
  std::uint32_t bytesPerFrame = 2;
  std::uint32_t framesPerPacket = 1;
  std::uint32_t bytesPerPacket = 2;

  // The voice format: 8000 Hz, mono, 16-bit.
  static AudioFormat voice() { return AudioFormat{}; }

  // Whether the queues can carry it: mono 16-bit linear PCM at 1000 to 48000 Hz.
  bool isSupported() const {
    return channels == 1 && bitsPerChannel == 16 && bytesPerFrame == 2 && framesPerPacket == 1 && bytesPerPacket == 2 &&
           sampleRate >= 1000.0 && sampleRate <= 48000.0;
  }
  // Samples in one 20 ms period of the device (160 at 8000 Hz).
  std::size_t samplesPerPeriod() const { return static_cast<std::size_t>(sampleRate / 50.0); }

  bool operator==(const AudioFormat&) const = default;
};

// One voice buffer: 20 ms at 8000 Hz.
inline constexpr std::size_t kVoiceBufferBytes = 320;
inline constexpr std::size_t kVoiceBufferSamples = 160;

}  // namespace zuvo::platform
