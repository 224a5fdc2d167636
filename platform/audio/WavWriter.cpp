/*
 * Keeps one libsndfile handle open across appends, with null meaning that no file is open.
 */
#include "platform/audio/WavWriter.h"

#include <sndfile.h>

#include "platform/base/Log.h"

namespace zuvo::platform {

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::filesystem::path& path, int sampleRate) {
  // Reopening finishes the previous file first, so its handle is not leaked.
  close();
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) {
    logWarning("WavWriter", "cannot create " + path.filename().string() + ": " + sf_strerror(nullptr));
    return false;
  }
  sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return true;
}

bool WavWriter::append(std::span<const std::int16_t> samples) {
  if (!file_) return false;
  const auto n = static_cast<sf_count_t>(samples.size());
  // With one channel, samples and frames are the same count.
  return sf_write_short(file_, samples.data(), n) == n;
}

// Clearing the handle makes a second close, such as the destructor's after an explicit one, do
// nothing.
void WavWriter::close() {
  if (file_) sf_close(file_);
  file_ = nullptr;
}

}  // namespace zuvo::platform
