/*
 * Holds what the backend's controls and the running streams exchange. Faults are armed as
 * counters, which streams and the backend use up one at a time. Streams add themselves on start
 * and remove themselves on stop, so the set of raw pointers holds running streams only. The
 * microphone and that set have separate mutexes, while the fault state is atomic.
 */
#include "platform/audio/FileAudioDevice.h"

#include "platform/audio/FileAudioStream.h"

namespace zuvo::platform {

namespace {
int index(AudioDirection direction) { return direction == AudioDirection::Input ? 0 : 1; }
}  // namespace

FileAudioDevice::FileAudioDevice() : microphone_(CaptureSource::silence()) {}

void FileAudioDevice::setMicrophone(std::shared_ptr<CaptureSource> source) {
  std::lock_guard lock(micMutex_);
  // Never left null, so readMicrophone() can use it without a check.
  microphone_ = source ? std::move(source) : CaptureSource::silence();
}

void FileAudioDevice::readMicrophone(std::span<std::int16_t> out) {
  std::lock_guard lock(micMutex_);
  microphone_->read(out);
}

void FileAudioDevice::failCreate(AudioDirection direction, int count) { createFaults_[index(direction)] = count; }
void FileAudioDevice::failStart(AudioDirection direction, int count) { startFaults_[index(direction)] = count; }

// Takes one unit if any is left. A failed exchange reloads n, so the loop tests the current value
// again: with a count of 1 and two threads, one gets true, the other sees 0 and gets false.
bool FileAudioDevice::take(std::atomic<int>& counter) {
  int n = counter.load();
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

bool FileAudioDevice::takeCreateFault(AudioDirection direction) { return take(createFaults_[index(direction)]); }
bool FileAudioDevice::takeStartFault(AudioDirection direction) { return take(startFaults_[index(direction)]); }

void FileAudioDevice::shortenCaptures(std::size_t samples, int count) {
  // The length is stored before the count, so a thread that sees the new count also sees its
  // length.
  shortLength_ = samples;
  shortCaptures_ = count;
}

std::optional<std::size_t> FileAudioDevice::takeShortCapture() {
  if (!take(shortCaptures_)) return std::nullopt;
  return shortLength_.load();
}

void FileAudioDevice::add(FileAudioStream* stream) {
  std::lock_guard lock(streamsMutex_);
  running_.insert(stream);
}

void FileAudioDevice::remove(FileAudioStream* stream) {
  std::lock_guard lock(streamsMutex_);
  running_.erase(stream);
}

void FileAudioDevice::stopRunning(AudioDirection direction) {
  // A stream leaves the set (under the lock) before its queue can go away, so each client here is
  // alive; deviceStopped() only posts to the owner's loop.
  std::lock_guard lock(streamsMutex_);
  for (FileAudioStream* s : running_) {
    if (s->direction() == direction) s->client().deviceStopped();
  }
}

std::size_t FileAudioDevice::runningCount(AudioDirection direction) const {
  std::lock_guard lock(streamsMutex_);
  std::size_t n = 0;
  for (FileAudioStream* s : running_) n += s->direction() == direction;
  return n;
}

}  // namespace zuvo::platform
