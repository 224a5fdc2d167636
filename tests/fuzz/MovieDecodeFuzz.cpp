// Arbitrary bytes as a movie (a downloaded video): opening with FFmpeg's demuxers and decoders, the
// duration, the still at the start and a few frames in order. The same bytes also make a raw frame
// for the conversion a decoded frame goes through: its size, pixel format and turn from the first
// bytes, its planes filled from all of them, converted twice at different sizes (the converter keeps
// its scaler and buffer between frames).
//
// Nothing may crash or hang, and every picture it gives stays within the limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "platform/media/MovieAsset.h"
#include "platform/media/MovieFrameConverter.h"

namespace {

using zuvo::platform::media::MovieFrameConverter;
using zuvo::platform::ui::Image;

constexpr long long kMaxPixels = 1 << 18;

// Formats decoders hand out: planar and semi-planar YUV of each subsampling, deeper samples, grey,
// packed RGB and a palette.
constexpr AVPixelFormat kFormats[] = {
    AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P,    AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P,
    AV_PIX_FMT_NV12,    AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_GRAY8,   AV_PIX_FMT_RGB24,    AV_PIX_FMT_BGR0,
    AV_PIX_FMT_PAL8,    AV_PIX_FMT_YUV411P,     AV_PIX_FMT_YUV440P,
};

void convertRawFrame(MovieFrameConverter& converter, const std::uint8_t* data, size_t size, int width, int height,
                     AVPixelFormat format) {
  AVFrame* frame = av_frame_alloc();
  if (!frame) return;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 0) == 0) {
    for (AVBufferRef* buffer : frame->buf) {
      if (!buffer) continue;
      for (size_t i = 0; i < buffer->size; ++i) buffer->data[i] = data[i % size];
    }
    if (auto image = converter.convert(*frame, kMaxPixels)) {
      const bool sideways = converter.quarterTurns() % 2 == 1;
      if (image->width() != (sideways ? height : width) || image->height() != (sideways ? width : height)) std::abort();
      if (image->pixelAt(image->width() - 1, image->height() - 1) >> 24 != 0xFF) std::abort();
    } else if (static_cast<long long>(width) * height <= kMaxPixels) {
      std::abort();  // every format here converts
    }
  }
  av_frame_free(&frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace zuvo::platform::media;
  if (size >= 4) {
    MovieFrameConverter converter;
    converter.setQuarterTurns(data[3] >> 4);
    const int width = 1 + (data[0] | (data[1] & 0x03) << 8);
    const int height = 1 + (data[2] | (data[3] & 0x03) << 8);
    const AVPixelFormat format = kFormats[(data[1] >> 2) % std::size(kFormats)];
    convertRawFrame(converter, data, size, width, height, format);
    convertRawFrame(converter, data, size, width / 2 + 1, height + 3, format);
  }

  ImageLimits limits;
  limits.maxDimension = 1024;
  limits.maxPixels = kMaxPixels;
  auto asset = MovieAsset::openBytes(std::span<const std::uint8_t>(data, size), limits);
  if (!asset) return 0;
  auto check = [&](const Image& image) {
    if (image.width() <= 0 || image.height() <= 0 ||
        static_cast<long long>(image.width()) * image.height() > limits.maxPixels) {
      std::abort();
    }
  };
  (void)asset->duration().wholeSeconds();
  if (auto still = asset->stillAt(0.0)) check(*still);
  asset->rewind();
  for (int i = 0; i < 8; ++i) {
    auto frame = asset->nextFrame();
    if (!frame) break;
    check(frame->image);
  }
  return 0;
}
