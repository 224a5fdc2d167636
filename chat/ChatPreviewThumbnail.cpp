#include "chat/ChatPreviewThumbnail.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace zuvo {
namespace {

using platform::Bytes;
using platform::ui::Image;

std::mutex& decoderMutex() {
  static std::mutex m;
  return m;
}

ChatPreviewThumbnail::Decoder& decoder() {
  static ChatPreviewThumbnail::Decoder d;
  return d;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t bigEndian32(const Bytes& b, size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}

bool isPng(const Bytes& bytes) {
  return bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// The dimensions a PNG declares in its header chunk, read before anything is decoded so that a small
// file cannot make a huge bitmap.
bool pngWithinLimits(const Bytes& bytes) {
  if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
  const std::uint32_t w = bigEndian32(bytes, 16);
  const std::uint32_t h = bigEndian32(bytes, 20);
  if (w == 0 || h == 0) return false;
  if (w > ChatPreviewThumbnail::kMaxPreviewDimension || h > ChatPreviewThumbnail::kMaxPreviewDimension) return false;
  return static_cast<long long>(w) * static_cast<long long>(h) <= ChatPreviewThumbnail::kMaxPreviewPixels;
}

bool withinLimits(const Image& image) {
  return !image.isNull() && image.width() <= ChatPreviewThumbnail::kMaxPreviewDimension &&
         image.height() <= ChatPreviewThumbnail::kMaxPreviewDimension &&
         static_cast<long long>(image.width()) * image.height() <= ChatPreviewThumbnail::kMaxPreviewPixels;
}

// A cairo surface holding a copy of the image's pixels (same premultiplied ARGB32 layout).
cairo_surface_t* surfaceOf(const Image& image) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                image.pixels() + static_cast<size_t>(y) * static_cast<size_t>(image.width()),
                static_cast<size_t>(image.width()) * 4);
  }
  cairo_surface_mark_dirty(s);
  return s;
}

void roundedRectangle(cairo_t* cr, double size, double r) {
  constexpr double kPi = 3.14159265358979323846;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - r, r, r, -kPi / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, kPi / 2);
  cairo_arc(cr, r, size - r, r, kPi / 2, kPi);
  cairo_arc(cr, r, r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

}  // namespace

std::optional<Image> ChatPreviewThumbnail::decode(const Bytes& bytes) {
  if (bytes.empty()) return std::nullopt;
  if (isPng(bytes)) {
    if (!pngWithinLimits(bytes)) return std::nullopt;
    return Image::fromPngBytes(bytes);
  }
  Decoder d;
  {
    std::lock_guard lock(decoderMutex());
    d = decoder();
  }
  if (!d) return std::nullopt;
  auto image = d(bytes);
  if (!image || !withinLimits(*image)) return std::nullopt;
  return image;
}

std::optional<Image> ChatPreviewThumbnail::roundedSquare(const Image& image) {
  if (image.isNull() || !image.pixels()) return std::nullopt;
  cairo_surface_t* source = surfaceOf(image);
  if (!source) return std::nullopt;
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(target);
  roundedRectangle(cr, kSize, kCornerRadius);
  cairo_clip(cr);
  // Scaled to fill the square, centred: the longer side is cut.
  const double scale = std::max(double(kSize) / image.width(), double(kSize) / image.height());
  cairo_translate(cr, (kSize - image.width() * scale) / 2, (kSize - image.height() * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
  cairo_paint(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_destroy(source);
  std::optional<Image> out;
  if (ok) {
    cairo_surface_flush(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    Image result(kSize, kSize);
    std::uint32_t* pixels = result.mutablePixels();
    for (int y = 0; y < kSize; ++y) {
      std::memcpy(pixels + static_cast<size_t>(y) * kSize, data + static_cast<std::ptrdiff_t>(y) * stride,
                  static_cast<size_t>(kSize) * 4);
    }
    out = std::move(result);
  }
  cairo_surface_destroy(target);
  return out;
}

std::optional<Image> ChatPreviewThumbnail::thumbnailFromPreview(const Bytes& bytes) {
  auto image = decode(bytes);
  if (!image) return std::nullopt;
  return roundedSquare(*image);
}

void ChatPreviewThumbnail::setDecoder(Decoder d) {
  std::lock_guard lock(decoderMutex());
  decoder() = std::move(d);
}

}  // namespace zuvo
