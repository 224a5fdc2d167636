#pragma once
// The small picture of a received photo or video: its downloaded preview decoded (with limits, the
// bytes come from a peer) and made into a 64 x 64 square, scaled to fill and cut to its centre,
// corners rounded with radius 10. PNG is decoded here; other formats (JPEG) through a decoder the
// media layer installs. Thread-safe.

#include <functional>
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

  using Decoder = std::function<std::optional<platform::ui::Image>(const platform::Bytes& bytes)>;

  // The thumbnail of a preview body; nullopt when it does not decode within the limits.
  static std::optional<platform::ui::Image> thumbnailFromPreview(const platform::Bytes& bytes);
  // The preview decoded: PNG here, anything else through the installed decoder.
  static std::optional<platform::ui::Image> decode(const platform::Bytes& bytes);
  // The 64 x 64 rounded square of an image; nullopt for an empty image.
  static std::optional<platform::ui::Image> roundedSquare(const platform::ui::Image& image);

  // Installs the decoder of formats other than PNG (an empty one removes it).
  static void setDecoder(Decoder decoder);
};

}  // namespace zuvo
