#pragma once
// A movie file read through FFmpeg's libraries: its duration, a still frame near a time, and its
// frames in order for a player. Pictures come upright: a stream whose display matrix turns it (a
// phone's portrait video) gives turned stills and frames, and its size as shown. Inputs are outside data (a picked
// file, a download): every failure gives nullopt, and pictures beyond the limits are not decoded. One MovieAsset is
// used from one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "platform/media/ImageCodec.h"
#include "platform/ui/Image.h"

namespace zuvo::platform::media {

// A duration as a value and a time scale (units per second), as movie files count time.
struct MovieDuration {
  std::int64_t value = 0;
  std::int32_t timescale = 1000;
  // Whole seconds: value divided by timescale, integer division.
  std::int64_t wholeSeconds() const { return timescale > 0 ? value / timescale : 0; }
  double seconds() const { return timescale > 0 ? double(value) / timescale : 0; }
};

class MovieAsset {
public:
  ~MovieAsset();
  MovieAsset(const MovieAsset&) = delete;
  MovieAsset& operator=(const MovieAsset&) = delete;

  // nullopt when the file is not a movie with a decodable video stream within the limits.
  static std::unique_ptr<MovieAsset> open(const std::filesystem::path& path, const ImageLimits& limits = {});
  // The same from bytes in memory (kept by the asset).
  static std::unique_ptr<MovieAsset> openBytes(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});

  MovieDuration duration() const { return duration_; }
  // The picture's size as shown (after the stream's rotation).
  int width() const;
  int height() const;

  // The frame at `seconds` or the key frame before it (0.0: the first frame).
  std::optional<ui::Image> stillAt(double seconds);
  // The next frame in display order with its time in seconds; nullopt at the end or on an error.
  struct Frame {
    ui::Image image;
    double time = 0;
  };
  std::optional<Frame> nextFrame();
  // Back to the start for nextFrame().
  bool rewind();

  // Convenience: duration and still of a file; nullopt when it does not open.
  static std::optional<MovieDuration> durationOfFile(const std::filesystem::path& path);
  static std::optional<ui::Image> stillOfFile(const std::filesystem::path& path, double seconds = 0.0);

  struct Impl;

private:
  explicit MovieAsset(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  MovieDuration duration_;
};

}  // namespace zuvo::platform::media
