/*
 * Loads bitmaps from PNG data through cairo or from other files through an installed decoder,
 * keeps named resources in a cache, and writes images back as PNG. A named lookup goes from the
 * cache to the bundle, then to fromFile, which reads the bytes and chooses the decoding route by
 * signature. Copies of an image share one pixel buffer until mutablePixels separates them. The
 * decoder and the cache are process-wide, each guarded by its own mutex.
 */
#include "platform/ui/Image.h"

#include <cairo.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"

namespace zuvo::platform::ui {
namespace {

std::mutex& decoderMutex() {
  static std::mutex m;
  return m;
}
Image::Decoder& decoder() {
  static Image::Decoder d;
  return d;
}
std::mutex& cacheMutex() {
  static std::mutex m;
  return m;
}
// An entry holding nullopt records a failed lookup, so later calls for that name neither search
// the bundle nor log again until the cache is cleared.
std::map<std::string, std::optional<Image>, std::less<>>& cache() {
  static std::map<std::string, std::optional<Image>, std::less<>> c;
  return c;
}

struct PngReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos = 0;
};

// Cairo expects exactly the requested number of bytes, so a truncated file ends in a read error
// instead of a partial copy.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  if (r->pos + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// The caller must make sure that four bytes exist from `at` on; nothing is checked here.
std::uint32_t readBe32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}

bool isPng(const std::vector<std::uint8_t>& b) {
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), kSig, 8) == 0;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // Files above 64 MiB are refused before any memory is reserved for them.
  if (ec || size > (64u << 20)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// Negative sizes become zero. The buffer's length is computed from width_ and height_, so both
// must stay declared before pixels_.
Image::Image(int width, int height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(width_) * height_, 0u)) {}

// Colour channels are multiplied by alpha before packing: red at alpha 0.5 gives 128 for both
// alpha and red, so 0x80800000. Components must lie in 0 to 1, or they would carry into the
// neighbouring channel.
Image Image::solid(int width, int height, const Color& color) {
  Image img(width, height);
  auto a = static_cast<std::uint32_t>(color.a * 255 + 0.5);
  auto pm = [&](double c) { return static_cast<std::uint32_t>(c * color.a * 255 + 0.5); };
  std::uint32_t px = (a << 24) | (pm(color.r) << 16) | (pm(color.g) << 8) | pm(color.b);
  std::fill(img.pixels_->begin(), img.pixels_->end(), px);
  return img;
}

std::optional<Image> Image::fromPngBytes(const std::vector<std::uint8_t>& bytes) {
  // The header is checked before decoding: 8-byte signature, then the IHDR chunk with the size.
  if (!isPng(bytes) || bytes.size() < 33) return std::nullopt;
  std::uint32_t w = readBe32(bytes, 16), h = readBe32(bytes, 20);
  if (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension) return std::nullopt;
  PngReader reader{&bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  cairo_surface_flush(s);
  int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
  Image img(sw, sh);
  auto fmt = cairo_image_surface_get_format(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < sh; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < sw; ++x) {
      std::uint32_t p = row[x];
      // The top byte of an RGB24 pixel is undefined in cairo, so it is set to opaque here.
      if (fmt == CAIRO_FORMAT_RGB24) p |= 0xFF000000u;
      (*img.pixels_)[static_cast<std::size_t>(y) * sw + x] = p;
    }
  }
  cairo_surface_destroy(s);
  return img;
}

std::optional<Image> Image::fromFile(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  std::optional<Image> img;
  if (isPng(*bytes)) {
    img = fromPngBytes(*bytes);
  } else {
    // The decoder is copied under the lock and run outside it, so a slow decode does not block
    // other threads and a decoder may itself call setFileDecoder.
    Decoder d;
    {
      std::lock_guard lock(decoderMutex());
      d = decoder();
    }
    if (d) img = d(path);
  }
  if (img) img->setSourceName(path.filename().string());
  return img;
}

std::optional<Image> Image::named(std::string_view name, std::string_view type) {
  std::string key(name);
  // Both ways of naming a resource share an entry: "pttbuttonon" with type "png" becomes
  // "pttbuttonon.png". The split below is at the last dot, so "a.b.png" gives "a.b" and "png".
  if (!type.empty()) key += "." + std::string(type);
  {
    std::lock_guard lock(cacheMutex());
    auto it = cache().find(key);
    if (it != cache().end()) return it->second;
  }
  std::string base = key, ext;
  if (auto dot = key.rfind('.'); dot != std::string::npos) {
    base = key.substr(0, dot);
    ext = key.substr(dot + 1);
  }
  auto& bundle = Bundle::main();
  auto path = bundle.pathForResource(base, ext, "images");
  if (!path) path = bundle.pathForResource(base, ext);
  std::optional<Image> img;
  if (path) img = fromFile(*path);
  if (img) {
    img->setSourceName(key);
  } else {
    logWarning("ui", "image resource missing or unreadable: " + key);
  }
  // The lock is not held while loading, so two threads may load the same name at once; the later
  // store replaces the earlier one.
  std::lock_guard lock(cacheMutex());
  cache()[key] = img;
  return img;
}

// Also forgets failed lookups, so a resource added since can be found. Images already handed out
// keep their pixels.
void Image::clearNamedCache() {
  std::lock_guard lock(cacheMutex());
  cache().clear();
}

void Image::setFileDecoder(Decoder d) {
  std::lock_guard lock(decoderMutex());
  decoder() = std::move(d);
}

// Fetch the pointer again after copying the image: the copy shares the buffer, and writes through
// the old pointer would change both.
std::uint32_t* Image::mutablePixels() {
  if (!pixels_) return nullptr;
  if (pixels_.use_count() > 1) pixels_ = std::make_shared<std::vector<std::uint32_t>>(*pixels_);
  return pixels_->data();
}

std::uint32_t Image::pixelAt(int x, int y) const {
  if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return (*pixels_)[static_cast<std::size_t>(y) * width_ + x];
}

// Caps are limited to leave one middle column and row to stretch: a left cap of 30 on a width of
// 21 becomes 20, with no right cap.
Image Image::stretchable(int leftCapWidth, int topCapHeight) const {
  Image copy = *this;
  copy.leftCap_ = std::clamp(leftCapWidth, 0, std::max(0, width_ - 1));
  copy.topCap_ = std::clamp(topCapHeight, 0, std::max(0, height_ - 1));
  return copy;
}

bool Image::writePng(const std::filesystem::path& path) const {
  if (isNull()) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Copied row by row because cairo's stride may be larger than width times four.
  for (int y = 0; y < height_; ++y) {
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride, pixels_->data() + static_cast<std::size_t>(y) * width_,
                static_cast<std::size_t>(width_) * 4);
  }
  // Cairo must be told that its pixels were changed directly before it uses the surface again.
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace zuvo::platform::ui
