/*
 * Records microphone audio into packet files and plays such files back, one 20 ms buffer at a
 * time. A start opens the file, builds a state around a new queue served by the caller's run loop,
 * and makes that state current. The queue's callback codes or decodes one packet and hands the
 * buffer back. A stop moves the state to draining_ or stopping_, and the running listener releases
 * it once the queue has halted. Both directions share one coder, held through paired acquire and
 * release calls.
 */
#include "session/SpeexFile.h"

#include <algorithm>
#include <array>

#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "session/ZuVOSounds.h"

namespace zuvo {

using platform::AudioBuffer;
using platform::AudioQueue;

namespace {

constexpr const char* kTag = "SpeexFile";

void postFinished() { platform::NotificationCenter::defaultCenter().post(kDidFinishPlayingAudioFileNotification); }

}  // namespace

SpeexFile& SpeexFile::instance() {
  static SpeexFile file;
  return file;
}

// Releases the states directly instead of waiting for the listeners, so recordings still draining
// get no closing notification from here.
SpeexFile::~SpeexFile() {
  if (frecState_) releaseRecorder(*frecState_);
  if (fplayState_) releasePlayer(*fplayState_);
  for (auto& s : draining_) releaseRecorder(*s);
  for (auto& s : stopping_) releasePlayer(*s);
}

void SpeexFile::setupAudioFormat(platform::AudioFormat& format) { format = platform::AudioFormat::voice(); }

// --- recording ---

void SpeexFile::startRecordingToFileAtPath(const std::filesystem::path& path) {
  if (frecState_) stopRecordingToFile();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    platform::logWarning(kTag, "cannot create the voice note " + path.filename().string());
    return;
  }
  // The file joins the state only after initRecorder() succeeds; until then a failure has to close
  // it here.
  auto state = std::make_shared<RecordState>();
  if (!initRecorder(state)) {
    std::fclose(file);
    return;
  }
  state->recfile = file;
  state->path = path;
  state->recording = true;
  // The callbacks hold weak references: the state owns the queue, so a strong one would form a
  // cycle and keep both alive.
  std::weak_ptr<RecordState> weak = state;
  state->queue->addRunningListener([this, weak](AudioQueue&) {
    if (auto s = weak.lock()) recorderRunningChanged(s);
  });
  if (!state->queue->start()) {
    platform::logWarning(kTag, "the recording queue did not start");
    releaseRecorder(*state);
    // The file was already created, so observers are told it is closed even though nothing was
    // recorded into it.
    postRecordingClosed(path);
    return;
  }
  frecState_ = std::move(state);
}

bool SpeexFile::initRecorder(const std::shared_ptr<RecordState>& state) {
  setupAudioFormat(state->dataFormat);
  state->currentPacket = 0;
  speex_.acquire();
  std::weak_ptr<RecordState> weak = state;
  state->queue = AudioQueue::newInput(
      state->dataFormat,
      [this, weak](AudioQueue&, AudioBuffer& buffer) {
        if (auto s = weak.lock()) recordBufferCallback(*s, buffer);
      },
      platform::RunLoop::currentPtr(), platform::RunLoopMode::Common);
  if (!state->queue) {
    // releaseRecorder() skips the coder when there is no queue, so this failure has to balance the
    // acquire itself.
    speex_.release();
    return false;
  }
  for (std::size_t i = 0; i < kBufferCount; ++i) {
    AudioBuffer* buffer = state->queue->allocateBuffer(kBufferBytes);
    if (!buffer) break;
    state->buffers.push_back(buffer);
    // All buffers are queued before the start so that capture has somewhere to write; ten of 20 ms
    // give 200 ms of slack.
    state->queue->enqueueBuffer(buffer);
  }
  return true;
}

void SpeexFile::recordBufferCallback(RecordState& state, AudioBuffer& buffer) {
  // A buffer that is not full is neither coded nor counted, but it still goes back to the queue
  // below.
  if (buffer.byteSize == kBufferBytes) {
    ++state.currentPacket;
    std::array<std::uint8_t, ZuVOSpeex::kFrameSamples> packet{};
    const std::size_t n = speex_.encode(buffer.samples(), packet);
    if (state.recfile && n == ZuVOSpeex::kPacketBytes) {
      // The count already includes this buffer: number 9,999 is still written, while number 10,000
      // and each later one only post the notification.
      if (state.currentPacket <= kMaxFrames) {
        if (std::fwrite(packet.data(), 1, n, state.recfile) != n && !state.writeFailed) {
          state.writeFailed = true;
          platform::logError(kTag, "writing the voice note failed; the recording is cut short");
        }
      } else {
        postFinished();  // the observer may stop this recording right here
      }
    }
  }
  // The queue is checked again because an observer's stop may have led to releaseRecorder(), which
  // frees this buffer and clears the queue.
  if (state.queue) state.queue->enqueueBuffer(&buffer);
}

void SpeexFile::stopRecordingToFile() {
  auto state = std::move(frecState_);
  frecState_.reset();
  if (!state) return;
  state->recording = false;
  // The buffers captured so far are still delivered and written; the listener then closes the file.
  draining_.insert(state);
  state->queue->stop(false);
}

void SpeexFile::recorderRunningChanged(const std::shared_ptr<RecordState>& state) {
  // Starting also changes the running state, so only a halted queue passes. A null queue means the
  // state was already released, which keeps the notification from being posted twice.
  if (!state->queue || state->queue->isRunning()) return;
  state->recording = false;
  releaseRecorder(*state);
  draining_.erase(state);
  if (frecState_ == state) frecState_.reset();  // the device went away while recording
  // Posted last: the file is closed and the recording is no longer current, so an observer can
  // read the file or start another recording.
  postRecordingClosed(state->path);
}

void SpeexFile::postRecordingClosed(const std::filesystem::path& path) {
  platform::ValueDict info;
  info[kRecordingPathKey] = path.string();
  platform::NotificationCenter::defaultCenter().post(kDidCloseRecordingFileNotification, nullptr, std::move(info));
}

void SpeexFile::releaseRecorder(RecordState& state) {
  if (state.recfile) std::fclose(state.recfile);
  state.recfile = nullptr;
  // The queue marks whether the coder is still held. A second call stops here and cannot release
  // the coder twice.
  if (!state.queue) return;
  // The buffers belong to the queue, so they are freed before it is disposed of.
  for (AudioBuffer* b : state.buffers) state.queue->freeBuffer(b);
  state.buffers.clear();
  state.queue->dispose();
  state.queue.reset();
  speex_.release();
}

// --- playback ---

void SpeexFile::startPlaybackOfFileAtPath(const std::filesystem::path& path) {
  if (fplayState_) return;  // a second playback while one runs is ignored
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    platform::logWarning(kTag, "cannot open the voice note " + path.filename().string());
    return;
  }
  auto state = std::make_shared<PlayState>();
  state->playfile = file;
  state->currentPacket = 0;
  state->hasFilePackets = true;
  state->delayEndFrames = kEndDelayBuffers;
  state->playing = true;
  if (!initPlayer(state)) {
    std::fclose(file);
    return;
  }
  std::weak_ptr<PlayState> weak = state;
  state->queue->addRunningListener([this, weak](AudioQueue&) {
    if (auto s = weak.lock()) playerRunningChanged(s);
  });
  if (!state->queue->start()) {
    platform::logWarning(kTag, "the playback queue did not start");
    releasePlayer(*state);
    return;
  }
  fplayState_ = std::move(state);
}

bool SpeexFile::initPlayer(const std::shared_ptr<PlayState>& state) {
  ZuVOSounds::instance().forceSpeakersAndBackgroundAudio();
  setupAudioFormat(state->dataFormat);
  speex_.acquire();
  std::weak_ptr<PlayState> weak = state;
  state->queue = AudioQueue::newOutput(
      state->dataFormat,
      [this, weak](AudioQueue&, AudioBuffer& buffer) {
        if (auto s = weak.lock()) playBufferCallback(*s, buffer);
      },
      platform::RunLoop::currentPtr(), platform::RunLoopMode::Common);
  if (!state->queue) {
    // As in recording, releasePlayer() would skip the coder without a queue, so it is given back
    // here.
    speex_.release();
    state->playing = false;
    return false;
  }
  state->playing = true;
  // The first ten packets are decoded before the queue starts.
  for (std::size_t i = 0; i < kBufferCount && state->playing; ++i) {
    AudioBuffer* buffer = state->queue->allocateBuffer(kBufferBytes);
    if (!buffer) break;
    state->buffers.push_back(buffer);
    // The normal callback also does the priming. A file of three packets fills three buffers and
    // leaves the other seven silent, which already count towards the end delay.
    playBufferCallback(*state, *buffer);
  }
  return true;
}

void SpeexFile::playBufferCallback(PlayState& state, AudioBuffer& buffer) {
  // Silence fills a whole buffer too, so each one lasts 20 ms and the end delay keeps its length.
  buffer.byteSize = kBufferBytes;
  auto samples = buffer.writableSamples();
  bool silent = true;
  if (state.playfile && state.hasFilePackets) {
    std::array<std::uint8_t, ZuVOSpeex::kPacketBytes> packet{};
    // Only whole packets count: a 100-byte file yields three of 29 bytes, and the remaining 13
    // bytes are dropped.
    if (std::fread(packet.data(), 1, packet.size(), state.playfile) == packet.size()) {
      // A packet that does not decode plays as silence; the file goes on.
      silent = speex_.decode(packet, samples) == 0;
      ++state.currentPacket;
    } else {
      // The end of the file, or a partial last packet, which is not played.
      state.hasFilePackets = false;
    }
  }
  if (silent) std::fill(samples.begin(), samples.end(), std::int16_t{0});
  // Queued before the notification, because an observer may stop the playback and so release the
  // queue and this buffer.
  if (state.queue) state.queue->enqueueBuffer(&buffer);
  // The buffer that meets the end of the file takes the count from 50 to 49, and the fiftieth
  // silent one posts, about one second of audio later. The count then stays at zero, so silence
  // continues without a second post.
  if (!state.hasFilePackets && state.delayEndFrames > 0 && --state.delayEndFrames == 0) postFinished();
}

void SpeexFile::stopPlaybackOfFile() {
  auto state = fplayState_;
  if (!state || !state->playfile) return;
  std::fclose(state->playfile);
  // With the file gone but hasFilePackets still set, a callback after a stop in mid-file yields
  // silence and never reaches the end countdown, so no finish is posted.
  state->playfile = nullptr;
  // Cleared before the queue stops, so a new playback is not refused while this one winds down.
  fplayState_.reset();
  stopping_.insert(state);
  state->queue->flush();
  // Unlike the recorder's stop(false), this does not let queued audio run out.
  state->queue->stop(true);
}

void SpeexFile::playerRunningChanged(const std::shared_ptr<PlayState>& state) {
  if (!state->queue || state->queue->isRunning()) return;
  releasePlayer(*state);
  stopping_.erase(state);
  // Nothing is posted here, so a playback that loses its device ends without the finish
  // notification.
  if (fplayState_ == state) fplayState_.reset();  // the device went away while playing
}

void SpeexFile::releasePlayer(PlayState& state) {
  if (state.playfile) std::fclose(state.playfile);
  state.playfile = nullptr;
  state.playing = false;
  // As with the recorder, a null queue means the coder was already given back.
  if (!state.queue) return;
  for (AudioBuffer* b : state.buffers) state.queue->freeBuffer(b);
  state.buffers.clear();
  state.queue->dispose();
  state.queue.reset();
  speex_.release();
}

}  // namespace zuvo
