/*
 * Builds the sources that a simulated microphone reads its samples from. Both file factories load
 * the whole file up front and end in samples(), so reads never touch the disk and a refused file
 * shows as null at creation. Each source fills the whole span it is given, and the generator and
 * sample sources keep their position between reads.
 */
#include "platform/audio/CaptureSource.h"

#include <algorithm>
#include <fstream>

#include "platform/audio/WavFile.h"
#include "platform/base/Log.h"

namespace zuvo::platform {

namespace {

constexpr const char* kTag = "CaptureSource";
// A microphone file longer than this (an hour at 8000 Hz) is refused rather than loaded.
constexpr std::uintmax_t kMaxRawBytes = 8000ull * 2 * 3600;

class SilenceSource final : public CaptureSource {
public:
  void read(std::span<std::int16_t> out) override { std::fill(out.begin(), out.end(), std::int16_t{0}); }
};

class GeneratorSource final : public CaptureSource {
public:
  explicit GeneratorSource(std::function<std::int16_t(std::uint64_t)> generate) : generate_(std::move(generate)) {}
  void read(std::span<std::int16_t> out) override {
    for (auto& s : out) s = generate_(index_++);
  }

private:
  std::function<std::int16_t(std::uint64_t)> generate_;
  std::uint64_t index_ = 0;
};

class SampleSource final : public CaptureSource {
public:
  SampleSource(std::vector<std::int16_t> samples, bool loop) : samples_(std::move(samples)), loop_(loop) {}
  void read(std::span<std::int16_t> out) override {
    for (auto& s : out) {
      // Tested before each sample, so a wrap can fall in the middle of a read: samples 1, 2 read
      // into five slots give 1, 2, 1, 2, 1 when looping and 1, 2, 0, 0, 0 otherwise.
      if (next_ >= samples_.size()) {
        // The empty test matters when looping: going back to index 0 would still read past the end
        // of an empty vector.
        if (!loop_ || samples_.empty()) {
          s = 0;
          continue;
        }
        next_ = 0;
      }
      s = samples_[next_++];
    }
  }
  // Becomes true as soon as the last sample is handed out, before any padding silence is read.
  bool finished() const override { return !loop_ && next_ >= samples_.size(); }

private:
  std::vector<std::int16_t> samples_;
  bool loop_;
  std::size_t next_ = 0;
};

}  // namespace

std::shared_ptr<CaptureSource> CaptureSource::silence() { return std::make_shared<SilenceSource>(); }

std::shared_ptr<CaptureSource> CaptureSource::generator(std::function<std::int16_t(std::uint64_t)> generate) {
  // Calling an empty std::function throws, so silence takes its place here rather than failing at
  // the first read.
  if (!generate) return silence();
  return std::make_shared<GeneratorSource>(std::move(generate));
}

std::shared_ptr<CaptureSource> CaptureSource::samples(std::vector<std::int16_t> samples, bool loop) {
  return std::make_shared<SampleSource>(std::move(samples), loop);
}

std::shared_ptr<CaptureSource> CaptureSource::wavFile(const std::filesystem::path& path, int sampleRate, bool loop) {
  auto data = readWavFile(path);
  if (!data) return nullptr;
  if (data->channels != 1 || data->sampleRate != sampleRate) {
    logWarning(kTag,
               "microphone file " + path.filename().string() + " is not mono at " + std::to_string(sampleRate) + " Hz");
    return nullptr;
  }
  return samples(std::move(data->samples), loop);
}

std::shared_ptr<CaptureSource> CaptureSource::rawFile(const std::filesystem::path& path, bool loop) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxRawBytes) {
    logWarning(kTag, "microphone file " + path.filename().string() + " is missing or too long");
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  // Halving rounds down, so a 5-byte file gives 2 samples.
  std::vector<std::int16_t> data(static_cast<std::size_t>(size / 2));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
  // Keeps only what was really read, so a file that shrank after the size check does not end in
  // made-up zeros.
  data.resize(static_cast<std::size_t>(in.gcount() / 2));
  return samples(std::move(data), loop);
}

}  // namespace zuvo::platform
