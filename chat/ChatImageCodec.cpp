/*
 * Encodes images in memory: PNG directly through cairo, JPEG by handing the image to a function
 * installed with setJpegEncoder. That function is the one piece of shared state, and
 * encoderMutex() guards both its replacement and its reading. Until it is installed, jpegData
 * returns nullopt while pngData works regardless.
 */
#include "chat/ChatImageCodec.h"

#include <cairo.h>

#include <cstring>
#include <mutex>

namespace zuvo {
namespace {

std::mutex& encoderMutex() {
  static std::mutex m;
  return m;
}

ChatImageCodec::JpegEncoder& encoder() {
  static ChatImageCodec::JpegEncoder e;
  return e;
}

// Cairo may call this many times for one image, so each piece is appended to the buffer passed as
// closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<platform::Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<platform::Bytes> ChatImageCodec::pngData(const platform::ui::Image& image) {
  if (image.isNull() || !image.pixels()) return std::nullopt;
  // The image's pixels already have cairo's ARGB32 layout; copy them into a surface of cairo's own
  // stride.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Copied row by row because cairo chooses the stride. The target offset counts bytes and the
  // source offset counts pixels: at width 10, row 3 starts 30 pixels in, which is 120 bytes.
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                image.pixels() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width()),
                static_cast<std::size_t>(image.width()) * 4);
  }
  cairo_surface_mark_dirty(s);
  platform::Bytes out;
  const bool ok = cairo_surface_write_to_png_stream(s, appendBytes, &out) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!ok || out.empty()) return std::nullopt;
  return out;
}

std::optional<platform::Bytes> ChatImageCodec::jpegData(const platform::ui::Image& image, double quality) {
  JpegEncoder e;
  {
    // The encoder is copied under the lock and run without it, so a long encoding does not hold up
    // setJpegEncoder, and replacing the encoder meanwhile does not affect this call.
    std::lock_guard lock(encoderMutex());
    e = encoder();
  }
  if (!e || image.isNull()) return std::nullopt;
  return e(image, quality);
}

void ChatImageCodec::setJpegEncoder(JpegEncoder e) {
  std::lock_guard lock(encoderMutex());
  encoder() = std::move(e);
}

}  // namespace zuvo
