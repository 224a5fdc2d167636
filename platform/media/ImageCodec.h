#pragma once
// Still-image encodings: JPEG (libjpeg-turbo) and PNG (libpng). Decoding checks the dimensions a
// file declares against limits before any pixel is decoded, so a small hostile file cannot make a
// huge bitmap; a malformed file gives nullopt, never a crash. A JPEG comes out upright (its EXIF
// orientation applied) and in colour whether stored as YCbCr, grey, CMYK or YCCK. Thread-safe (no
// shared state).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/ui/Image.h"

namespace zuvo::platform::media {

struct ImageLimits {
  int maxDimension = 8192;
  long long maxPixels = 24LL * 1024 * 1024;
  // A JPEG beyond the limits is decoded at a half, a quarter or an eighth of its size, the first
  // that is within them (libjpeg scales while decoding: no bitmap of the full size is made). Off:
  // refused like any other picture beyond the limits.
  bool scaleDown = false;
};

class ImageCodec {
public:
  using Bytes = std::vector<std::uint8_t>;

  static bool looksLikeJpeg(std::span<const std::uint8_t> bytes);
  static bool looksLikePng(std::span<const std::uint8_t> bytes);

  // JPEG or PNG, told apart by their signatures; nullopt for anything else, for a file beyond the
  // limits and for one that does not decode.
  static std::optional<ui::Image> decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});
  static std::optional<ui::Image> decodeJpeg(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});
  static std::optional<ui::Image> decodePng(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});

  // JPEG at `quality` from 0 to 1 (1.0 is libjpeg quality 100). Transparent parts come out as if
  // drawn over black. nullopt for an empty image.
  static std::optional<Bytes> encodeJpeg(const ui::Image& image, double quality);
  // PNG with the image's alpha; nullopt for an empty image.
  static std::optional<Bytes> encodePng(const ui::Image& image);
};

}  // namespace zuvo::platform::media
