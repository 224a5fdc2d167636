#pragma once
// A WAV file written as audio arrives: 16-bit PCM, mono, through libsndfile. The header is kept
// current after every append, so the file is readable even when the process ends without close().

#include <cstdint>
#include <filesystem>
#include <span>

typedef struct sf_private_tag SNDFILE;

namespace zuvo::platform {

class WavWriter {
public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (replaces) the file. False, with a log line, when it cannot be created.
  bool open(const std::filesystem::path& path, int sampleRate);
  bool append(std::span<const std::int16_t> samples);
  void close();
  bool isOpen() const { return file_ != nullptr; }

private:
  SNDFILE* file_ = nullptr;
};

}  // namespace zuvo::platform
