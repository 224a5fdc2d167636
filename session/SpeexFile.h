#pragma once
// Voice notes: recording from the microphone into ".zvm" files and playing them. A file is a plain
// run of 29-byte Speex packets (20 ms each, coded as live audio is), no header; a recording holds at
// most 9,999 of them (289,971 bytes, 199.98 s). Everything runs on the calling thread (the main
// thread) and its run loop.
//
// Each recording and each playback has a state record of its own, bound to its queue: a stopped
// recording goes on draining into its own file while the next one starts, and a stopped playback
// winds down while the next one plays. "DID_FINISH_PLAYING_AUDIO_FILE_NOTIFICATION" is posted once
// when a played file has ended and 50 silent buffers have followed, and for every captured buffer
// beyond the recording cap.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioQueue.h"
#include "session/ZuVOSpeex.h"

namespace zuvo {

inline constexpr const char* kDidFinishPlayingAudioFileNotification = "DID_FINISH_PLAYING_AUDIO_FILE_NOTIFICATION";
// Posted on the recording's thread once a recording's file is complete and closed (after the buffers
// captured before the stop were written), with the file's path as text under kRecordingPathKey.
inline constexpr const char* kDidCloseRecordingFileNotification = "DID_CLOSE_RECORDING_FILE_NOTIFICATION";
inline constexpr const char* kRecordingPathKey = "path";

class SpeexFile {
public:
  static constexpr std::size_t kBufferCount = 10;
  static constexpr std::size_t kBufferBytes = 320;
  static constexpr std::uint64_t kMaxFrames = 9999;
  static constexpr int kEndDelayBuffers = 50;

  static SpeexFile& instance();

  SpeexFile() = default;
  ~SpeexFile();
  SpeexFile(const SpeexFile&) = delete;
  SpeexFile& operator=(const SpeexFile&) = delete;

  static void setupAudioFormat(platform::AudioFormat& format);

  // Starts recording into `path` (replaced). A recording still running is stopped first (it
  // drains into its own file). Nothing starts when the file cannot be created or the queue fails.
  void startRecordingToFileAtPath(const std::filesystem::path& path);
  // Ends the recording; its file is complete once the queue has drained.
  void stopRecordingToFile();
  // Plays `path`, unless a playback runs. Nothing starts when the file cannot be opened or the queue fails.
  void startPlaybackOfFileAtPath(const std::filesystem::path& path);
  // Ends the playback at once; a new one may start right away.
  void stopPlaybackOfFile();

  bool isRecording() const { return frecState_ != nullptr; }
  bool isPlaying() const { return fplayState_ != nullptr; }
  // Recordings and playbacks still winding down (tests).
  std::size_t windingDown() const { return draining_.size() + stopping_.size(); }
  ZuVOSpeex& speex() { return speex_; }

private:
  struct RecordState {
    platform::AudioFormat dataFormat;
    std::shared_ptr<platform::AudioQueue> queue;
    std::vector<platform::AudioBuffer*> buffers;
    std::uint64_t currentPacket = 0;
    bool recording = false;
    std::FILE* recfile = nullptr;
    bool writeFailed = false;
    std::filesystem::path path;
  };
  struct PlayState {
    platform::AudioFormat dataFormat;
    std::shared_ptr<platform::AudioQueue> queue;
    std::vector<platform::AudioBuffer*> buffers;
    std::uint64_t currentPacket = 0;
    bool playing = false;
    bool hasFilePackets = false;
    std::int32_t delayEndFrames = 0;
    std::FILE* playfile = nullptr;
  };

  bool initRecorder(const std::shared_ptr<RecordState>& state);
  bool initPlayer(const std::shared_ptr<PlayState>& state);
  void recordBufferCallback(RecordState& state, platform::AudioBuffer& buffer);
  void playBufferCallback(PlayState& state, platform::AudioBuffer& buffer);
  void recorderRunningChanged(const std::shared_ptr<RecordState>& state);
  void playerRunningChanged(const std::shared_ptr<PlayState>& state);
  // Closes the file, frees the buffers, disposes of the queue and releases the coder.
  void releaseRecorder(RecordState& state);
  static void postRecordingClosed(const std::filesystem::path& path);
  void releasePlayer(PlayState& state);

  // Voice notes have a coder of their own, apart from live audio's.
  ZuVOSpeex speex_;
  std::shared_ptr<RecordState> frecState_;  // the recording being made
  std::shared_ptr<PlayState> fplayState_;   // the file being played
  std::set<std::shared_ptr<RecordState>> draining_;
  std::set<std::shared_ptr<PlayState>> stopping_;
};

}  // namespace zuvo
