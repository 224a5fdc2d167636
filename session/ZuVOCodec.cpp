/*
 * Runs a capture path and a playback path over one shared Speex coder. Each init takes one use of
 * the coder and the matching free gives it back, so the coder stays alive while either side is set
 * up. Both paths circulate a small set of buffers: a callback handles one buffer and enqueues it
 * again for as long as its recording or playing flag is set. The sender and the play queue have a
 * mutex each, held just long enough to copy or move an item and not during coding or sending.
 */
#include "session/ZuVOCodec.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/runloop/RunLoop.h"
#include "session/AudioSequence.h"
#include "session/MediaDatagram.h"
#include "session/ZuVOSounds.h"

namespace zuvo {

using platform::AudioBuffer;
using platform::AudioQueue;

namespace {
constexpr const char* kTag = "ZuVOCodec";
}

ZuVOCodec& ZuVOCodec::instance() {
  static ZuVOCodec codec;
  return codec;
}

// The queues' callbacks capture this, so the queues are disposed while the members they use still
// exist. A coder use not yet given back is covered by the destructor of speex_.
ZuVOCodec::~ZuVOCodec() {
  if (recordState_.queue) recordState_.queue->dispose();
  if (playState_.queue) playState_.queue->dispose();
}

void ZuVOCodec::setupAudioFormat(platform::AudioFormat& format) { format = platform::AudioFormat::voice(); }

// --- capture ---

void ZuVOCodec::initRecorder() {
  // A repeated init first returns what the earlier one took. The acquired flag is tested too
  // because a failed queue creation leaves the queue null with the coder use already taken.
  if (recordState_.queue || recordState_.acquired) freeRecorder();
  speex_.acquire();
  recordState_.acquired = true;
  setupAudioFormat(recordState_.dataFormat);
  recordState_.currentPacket = 0;
  recordState_.queue = AudioQueue::newInput(
      recordState_.dataFormat, [this](AudioQueue& q, AudioBuffer& b) { recorderCallback(q, b); },
      platform::RunLoop::currentPtr(), platform::RunLoopMode::Common);
  if (!recordState_.queue) return;
  for (std::size_t i = 0; i < kBufferCount; ++i) {
    AudioBuffer* buffer = recordState_.queue->allocateBuffer(kBufferBytes);
    if (!buffer) break;
    recordState_.buffers.push_back(buffer);
    // Buffers are handed over before the start so that the queue has memory to record into. If an
    // allocation fails, capture goes on with the buffers made so far.
    recordState_.queue->enqueueBuffer(buffer);
  }
}

void ZuVOCodec::startRecordingToSocket(std::shared_ptr<AudioDatagramSender> sender) {
  {
    std::lock_guard lock(senderMutex_);
    // The sender is in place before the queue starts, so the first captured buffer can already be
    // sent. If the start fails, stopRecording() drops it again.
    sendSocket_ = std::move(sender);
  }
  startRecording();
}

void ZuVOCodec::startRecording() {
  // Set before start(), because a callback that finds the flag false does not give its buffer back
  // to the queue.
  recordState_.recording = true;
  if (!recordState_.queue || !recordState_.queue->start()) stopRecording();
}

void ZuVOCodec::stopRecording() {
  {
    std::lock_guard lock(senderMutex_);
    // The sender goes first and the flag next, so a callback running during the stop neither sends
    // its packet nor enqueues its buffer again.
    sendSocket_.reset();
  }
  recordState_.recording = false;
  if (recordState_.queue) recordState_.queue->stop(true);
}

void ZuVOCodec::freeRecorder() {
  if (recordState_.queue) {
    // The buffers are freed through their queue, so this comes before the queue is disposed and
    // released.
    for (AudioBuffer* b : recordState_.buffers) recordState_.queue->freeBuffer(b);
    recordState_.queue->dispose();
  }
  recordState_.buffers.clear();
  recordState_.queue.reset();
  if (recordState_.acquired) speex_.release();
  recordState_.acquired = false;
}

// Returns a shared copy, so the sender stays alive while a datagram is sent without holding the
// lock.
std::shared_ptr<AudioDatagramSender> ZuVOCodec::sender() const {
  std::lock_guard lock(senderMutex_);
  return sendSocket_;
}

void ZuVOCodec::recorderCallback(AudioQueue& queue, AudioBuffer& buffer) {
  recordState_.currentPacket += buffer.packetCount;
  // 320 bytes are 160 samples of 16 bits, exactly one Speex frame. A partly filled buffer is
  // counted above but not encoded.
  if (buffer.byteSize == kBufferBytes) {
    std::array<std::uint8_t, ZuVOSpeex::kFrameSamples> packet{};
    const std::size_t n = speex_.encode(buffer.samples(), packet);
    if (n == ZuVOSpeex::kPacketBytes) {
      // The number is taken only after a successful encode, so a skipped buffer leaves no gap in
      // the sequence. With no sender set, the number is still used up.
      const std::uint16_t sequence = AudioSequence::next();
      const auto datagram = buildAudioDatagram(sequence, std::span(packet).first(n));
      if (auto s = sender()) s->sendAudioDatagram(datagram);
    }
  }
  if (recordState_.recording) {
    queue.enqueueBuffer(&buffer);
  } else {
    platform::logInfo(kTag, "Not recording...not enqueuing audio frame........");
  }
}

// --- playback ---

void ZuVOCodec::initPlayer() {
  ZuVOSounds::instance().forceSpeakersAndBackgroundAudio();
  if (playState_.queue || playState_.acquired) freePlayer();
  speex_.acquire();
  playState_.acquired = true;
  setupAudioFormat(playState_.dataFormat);
  playState_.queue = AudioQueue::newOutput(
      playState_.dataFormat, [this](AudioQueue& q, AudioBuffer& b) { playerCallback(q, b); },
      platform::RunLoop::currentPtr(), platform::RunLoopMode::Common);
  if (!playState_.queue) return;
  // Must be true before the loop: playerCallback() returns at once otherwise, and the buffers
  // would never be enqueued.
  playState_.playing = true;
  for (std::size_t i = 0; i < kBufferCount && playState_.playing; ++i) {
    AudioBuffer* buffer = playState_.queue->allocateBuffer(kBufferBytes);
    if (!buffer) break;
    playState_.buffers.push_back(buffer);
    // Calling the callback directly fills and enqueues each buffer before the start: five buffers
    // are 100 ms of packets or silence.
    playerCallback(*playState_.queue, *buffer);
  }
}

void ZuVOCodec::startPlayback() {
  // Restarts the count, which already includes the buffers filled by initPlayer().
  playState_.currentPacket = 0;
  playState_.playing = true;
  if (!playState_.queue || !playState_.queue->start()) stopPlayback();
}

void ZuVOCodec::stopPlayback() {
  // Cleared before the stop so that a callback running meanwhile does not enqueue its buffer
  // again. The play queue is emptied last, so old audio is not heard in the next listen period.
  playState_.playing = false;
  if (playState_.queue) playState_.queue->stop(true);
  clearPlayerBuffer();
}

void ZuVOCodec::freePlayer() {
  if (playState_.queue) {
    for (AudioBuffer* b : playState_.buffers) playState_.queue->freeBuffer(b);
    playState_.queue->dispose();
  }
  playState_.buffers.clear();
  playState_.queue.reset();
  if (playState_.acquired) speex_.release();
  playState_.acquired = false;
}

void ZuVOCodec::playerCallback(AudioQueue& queue, AudioBuffer& buffer) {
  if (!playState_.playing) return;
  buffer.byteSize = kBufferBytes;
  // The packet is copied out under the lock and decoded after it, so a thread adding packets does
  // not wait for the decoder.
  std::optional<Packet> packet;
  {
    std::lock_guard lock(playQueueMutex_);
    if (!playQueue_.empty()) {
      packet = playQueue_.front();
      playQueue_.pop_front();
    }
  }
  auto samples = buffer.writableSamples();
  // A result of 0 means that decode() wrote nothing, so the silence is filled in here; for an
  // undecodable packet decode() has already written it.
  if (!packet || speex_.decode(*packet, samples) == 0) std::fill(samples.begin(), samples.end(), std::int16_t{0});
  ++playState_.currentPacket;
  queue.enqueueBuffer(&buffer);
}

void ZuVOCodec::playSpeexPacket(std::span<const std::uint8_t> packet) {
  if (packet.size() < ZuVOSpeex::kPacketBytes) return;
  Packet copy;
  std::copy_n(packet.begin(), copy.size(), copy.begin());
  std::lock_guard lock(playQueueMutex_);
  playQueue_.push_back(copy);
  // The 1501st waiting packet pushes out the oldest, which brings the queue back to 1500. The
  // warning is logged for drops 1, 501, 1001 and so on.
  if (playQueue_.size() > kPlayQueueLimit) {
    playQueue_.pop_front();
    if (++droppedPackets_ % 500 == 1) {
      platform::logWarning(kTag, std::to_string(droppedPackets_) + " received packet(s) dropped: play queue full");
    }
  }
}

void ZuVOCodec::clearPlayerBuffer() {
  std::lock_guard lock(playQueueMutex_);
  playQueue_.clear();
}

bool ZuVOCodec::isRecorderOk() const { return recordState_.queue && recordState_.queue->isRunning(); }
bool ZuVOCodec::isPlayerOk() const { return playState_.queue && playState_.queue->isRunning(); }

std::size_t ZuVOCodec::playQueueSize() const {
  std::lock_guard lock(playQueueMutex_);
  return playQueue_.size();
}

std::uint64_t ZuVOCodec::droppedPackets() const {
  std::lock_guard lock(playQueueMutex_);
  return droppedPackets_;
}

}  // namespace zuvo
