#pragma once
// Live push-to-talk audio. Capture: every 320-byte buffer of the input queue (20 ms at 8000 Hz) is
// coded into one 29-byte Speex packet, wrapped in a 39-byte audio datagram with the next sequence
// number and handed to the sender. Playback: received packets wait in the play queue, oldest first,
// and each buffer the output queue asks for is the next packet decoded, or silence.
//
// The media session drives it all on its session thread, whose run loop runs the queues'
// callbacks; only playSpeexPacket() may come from another thread. The play queue holds at most
// 30 s of audio: beyond that the oldest packet gives way.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioQueue.h"
#include "session/AudioDatagramSender.h"
#include "session/ZuVOSpeex.h"

namespace zuvo {

class ZuVOCodec {
public:
  static constexpr std::size_t kBufferCount = 5;
  static constexpr std::size_t kBufferBytes = 320;
  static constexpr std::size_t kPlayQueueLimit = 1500;  // 30 s of 20-ms packets

  // The process's codec.
  static ZuVOCodec& instance();

  ZuVOCodec() = default;
  ~ZuVOCodec();
  ZuVOCodec(const ZuVOCodec&) = delete;
  ZuVOCodec& operator=(const ZuVOCodec&) = delete;

  static void setupAudioFormat(platform::AudioFormat& format);

  // Capture for one talk burst: init, start, stop, free.
  void initRecorder();
  void startRecordingToSocket(std::shared_ptr<AudioDatagramSender> sender);
  void startRecording();
  void stopRecording();
  void freeRecorder();

  // Playback for one listen period: init, start, stop (which empties the play queue), free.
  void initPlayer();
  void startPlayback();
  void stopPlayback();
  void freePlayer();

  // Queues the first 29 bytes of `packet` for playing (any thread); shorter input is ignored.
  void playSpeexPacket(std::span<const std::uint8_t> packet);
  void clearPlayerBuffer();

  // Whether the input (output) queue exists and runs.
  bool isRecorderOk() const;
  bool isPlayerOk() const;

  // Diagnostics and tests.
  std::size_t playQueueSize() const;
  std::uint64_t droppedPackets() const;
  std::uint64_t capturedPackets() const { return recordState_.currentPacket; }
  ZuVOSpeex& speex() { return speex_; }

private:
  using Packet = std::array<std::uint8_t, ZuVOSpeex::kPacketBytes>;

  struct RecordState {
    platform::AudioFormat dataFormat;
    std::shared_ptr<platform::AudioQueue> queue;
    std::vector<platform::AudioBuffer*> buffers;
    std::uint64_t currentPacket = 0;
    std::atomic<bool> recording{false};
    bool acquired = false;
  };
  struct PlayState {
    platform::AudioFormat dataFormat;
    std::shared_ptr<platform::AudioQueue> queue;
    std::vector<platform::AudioBuffer*> buffers;
    std::uint64_t currentPacket = 0;
    std::atomic<bool> playing{false};
    bool acquired = false;
  };

  void recorderCallback(platform::AudioQueue& queue, platform::AudioBuffer& buffer);
  void playerCallback(platform::AudioQueue& queue, platform::AudioBuffer& buffer);
  std::shared_ptr<AudioDatagramSender> sender() const;

  // Live audio has a coder of its own (voice notes have theirs): capture encodes and playback
  // decodes through it.
  ZuVOSpeex speex_;
  RecordState recordState_;
  PlayState playState_;

  mutable std::mutex senderMutex_;
  std::shared_ptr<AudioDatagramSender> sendSocket_;  // none: null

  mutable std::mutex playQueueMutex_;
  std::deque<Packet> playQueue_;  // oldest first
  std::uint64_t droppedPackets_ = 0;
};

}  // namespace zuvo
