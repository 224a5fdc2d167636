#pragma once
// Turns decoded video frames into upright opaque images: the pixel format converted by libswscale
// into a buffer laid out by the scaler's own line sizes and alignment (its vector code writes whole
// blocks past the end of a row), then copied row by row into the image, turned by the stream's
// rotation. One converter is used from one thread at a time; it keeps its scaler and buffer for the
// next frame of the same size.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/ui/Image.h"

struct AVFrame;
struct SwsContext;

namespace zuvo::platform::media {

class MovieFrameConverter {
public:
  MovieFrameConverter() = default;
  ~MovieFrameConverter();
  MovieFrameConverter(const MovieFrameConverter&) = delete;
  MovieFrameConverter& operator=(const MovieFrameConverter&) = delete;

  // Quarter turns clockwise that show the picture upright (0 to 3; other values are taken modulo 4).
  void setQuarterTurns(int turns);
  int quarterTurns() const { return turns_; }

  // The frame as an upright image; nullopt for an empty frame, one of more than `maxPixels` pixels,
  // or a pixel format the scaler cannot read.
  std::optional<ui::Image> convert(const AVFrame& frame, long long maxPixels);

  // The clockwise quarter turns a display matrix (nine 16.16 and 2.30 fixed-point values) asks for,
  // to the nearest quarter; 0 for none or a matrix that is not a rotation.
  static int quarterTurnsOfDisplayMatrix(const std::int32_t* matrix);

private:
  bool reserve(std::size_t bytes);

  SwsContext* sws_ = nullptr;
  std::uint8_t* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  int turns_ = 0;
};

}  // namespace zuvo::platform::media
