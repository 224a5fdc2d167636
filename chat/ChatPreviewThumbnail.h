#pragma once
// The small picture of a received photo or video: its downloaded preview decoded (JPEG or PNG, with
// limits checked before decoding: the bytes come from a peer) and made into a 64 x 64 square, scaled
// to fill and cut to its centre, no transparent border, corners rounded with radius 10. Thread-safe.

#include <optional>

#include "platform/base/Value.h"
#include "platform/ui/Image.h"

namespace zuvo {

class ChatPreviewThumbnail {
public:
  static constexpr int kSize = 64;
  static constexpr double kCornerRadius = 10.0;
  // A preview larger than this in either direction, or in pixels, is not decoded.
  static constexpr int kMaxPreviewDimension = 4096;
  static constexpr long long kMaxPreviewPixels = 4LL * 1024 * 1024;

  // The thumbnail of a preview body; nullopt when it does not decode within the limits.
  static std::optional<platform::ui::Image> thumbnailFromPreview(const platform::Bytes& bytes);
  // The preview decoded; nullopt for anything but a JPEG or PNG within the limits.
  static std::optional<platform::ui::Image> decode(const platform::Bytes& bytes);
  // The 64 x 64 rounded square of an image; nullopt for an empty image.
  static std::optional<platform::ui::Image> roundedSquare(const platform::ui::Image& image);
};

}  // namespace zuvo
