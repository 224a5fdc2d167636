#include "platform/media/MovieFrameConverter.h"

#include <cmath>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace zuvo::platform::media {
namespace {

// Rows of the scaler's output start on this boundary, and the buffer ends with this much room: the
// vector code writes whole 64-byte blocks, so the last pixels of a row go out in one block that
// runs past them (a 268-pixel row overran its 1072 bytes by 16, a 2-pixel one by 56).
constexpr int kLineAlign = 64;

}  // namespace

MovieFrameConverter::~MovieFrameConverter() {
  sws_freeContext(sws_);
  av_free(buffer_);
}

void MovieFrameConverter::setQuarterTurns(int turns) { turns_ = ((turns % 4) + 4) % 4; }

int MovieFrameConverter::quarterTurnsOfDisplayMatrix(const std::int32_t* matrix) {
  if (!matrix) return 0;
  // The matrix turns counterclockwise; the picture is shown by turning it the other way.
  const double counterclockwise = av_display_rotation_get(matrix);
  if (!std::isfinite(counterclockwise)) return 0;
  const double clockwise = -counterclockwise;
  const double quarters = std::round(clockwise / 90.0);
  if (std::fabs(clockwise - quarters * 90.0) > 2.0) return 0;  // not a quarter turn: shown as stored
  return ((static_cast<int>(quarters) % 4) + 4) % 4;
}

bool MovieFrameConverter::reserve(std::size_t bytes) {
  if (bytes <= capacity_) return true;
  av_free(buffer_);
  buffer_ = static_cast<std::uint8_t*>(av_malloc(bytes));
  capacity_ = buffer_ ? bytes : 0;
  return buffer_ != nullptr;
}

std::optional<ui::Image> MovieFrameConverter::convert(const AVFrame& frame, long long maxPixels) {
  const int w = frame.width, h = frame.height;
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > maxPixels) return std::nullopt;
  if (av_image_check_size(static_cast<unsigned>(w), static_cast<unsigned>(h), 0, nullptr) < 0) return std::nullopt;
  const auto format = static_cast<AVPixelFormat>(frame.format);
  if (format == AV_PIX_FMT_NONE || !sws_isSupportedInput(format)) return std::nullopt;

  int lineSizes[4] = {0, 0, 0, 0};
  if (av_image_fill_linesizes(lineSizes, AV_PIX_FMT_BGRA, w) < 0 || lineSizes[0] <= 0) return std::nullopt;
  const int stride = FFALIGN(lineSizes[0], kLineAlign);
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h) + kLineAlign;
  if (!reserve(bytes)) return std::nullopt;

  sws_ = sws_getCachedContext(sws_, w, h, format, w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws_) return std::nullopt;
  std::uint8_t* dst[4] = {buffer_, nullptr, nullptr, nullptr};
  int dstStride[4] = {stride, 0, 0, 0};
  if (sws_scale(sws_, frame.data, frame.linesize, 0, h, dst, dstStride) != h) return std::nullopt;

  // Movies are opaque: the alpha byte is set whatever the source format said.
  const bool sideways = turns_ % 2 == 1;
  ui::Image image(sideways ? h : w, sideways ? w : h);
  std::uint32_t* out = image.mutablePixels();
  const auto W = static_cast<std::size_t>(w), H = static_cast<std::size_t>(h);
  for (std::size_t sy = 0; sy < H; ++sy) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(buffer_ + sy * static_cast<std::size_t>(stride));
    for (std::size_t sx = 0; sx < W; ++sx) {
      std::size_t at;
      switch (turns_) {
        case 1: at = sx * H + (H - 1 - sy); break;            // a quarter clockwise
        case 2: at = (H - 1 - sy) * W + (W - 1 - sx); break;  // upside down
        case 3: at = (W - 1 - sx) * H + sy; break;            // a quarter counterclockwise
        default: at = sy * W + sx; break;
      }
      out[at] = row[sx] | 0xFF000000u;
    }
  }
  return image;
}

}  // namespace zuvo::platform::media
