/*
 * Moves whole sounds between disk and memory through libsndfile, keeping no state between calls.
 * Reading and writing both open a handle, transfer the frames in a single call and close the
 * handle before returning. A frame is one sample per channel, so sample counts are frames times
 * channels.
 */
#include "platform/audio/WavFile.h"

#include <sndfile.h>

#include "platform/base/Log.h"

namespace zuvo::platform {

namespace {
constexpr const char* kTag = "WavFile";
}

std::optional<WavData> readWavFile(const std::filesystem::path& path, double maxSeconds) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    logWarning(kTag, "cannot read sound file " + path.filename().string() + ": " + sf_strerror(nullptr));
    return std::nullopt;
  }
  std::optional<WavData> result;
  // The length limit is checked before anything is allocated: at 44100 Hz and 3600 seconds, up to
  // 158,760,000 frames pass. A file of zero frames passes too and gives empty samples.
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0 ||
      static_cast<double>(info.frames) > maxSeconds * info.samplerate) {
    logWarning(kTag, "sound file " + path.filename().string() + " has an unusable format or length");
  } else {
    WavData data;
    data.sampleRate = info.samplerate;
    data.channels = info.channels;
    data.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_short(file, data.samples.data(), info.frames);
    // Fewer frames may be decoded than the header announced, so the buffer shrinks to what
    // arrived: 100 stereo frames leave 200 samples.
    data.samples.resize(static_cast<std::size_t>(got < 0 ? 0 : got) * static_cast<std::size_t>(info.channels));
    result = std::move(data);
  }
  sf_close(file);
  return result;
}

bool writeWavFile(const std::filesystem::path& path, const WavData& data) {
  if (data.sampleRate <= 0 || data.channels <= 0) return false;
  SF_INFO info{};
  info.samplerate = data.sampleRate;
  info.channels = data.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    logWarning(kTag, "cannot write sound file " + path.filename().string() + ": " + sf_strerror(nullptr));
    return false;
  }
  const auto frames = static_cast<sf_count_t>(data.samples.size() / static_cast<std::size_t>(data.channels));
  const bool ok = sf_writef_short(file, data.samples.data(), frames) == frames;
  sf_close(file);
  if (!ok) logWarning(kTag, "short write of sound file " + path.filename().string());
  return ok;
}

}  // namespace zuvo::platform
