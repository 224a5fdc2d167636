/*
 * Turns the bytes of a downloaded preview into a small rounded picture in two steps, a limited
 * decode and then a scaling, either of which may end in nullopt.
 */
#include "chat/ChatPreviewThumbnail.h"

#include "platform/media/ImageCodec.h"
#include "platform/media/ImageScaling.h"

namespace zuvo {

std::optional<platform::ui::Image> ChatPreviewThumbnail::decode(const platform::Bytes& bytes) {
  platform::media::ImageLimits limits;
  // Both limits matter: 4096 x 1024 just reaches the pixel limit, while 4096 x 4096 keeps to the
  // dimension but exceeds it.
  limits.maxDimension = kMaxPreviewDimension;
  limits.maxPixels = kMaxPreviewPixels;
  return platform::media::ImageCodec::decode(bytes, limits);
}

std::optional<platform::ui::Image> ChatPreviewThumbnail::roundedSquare(const platform::ui::Image& image) {
  return platform::media::ImageScaling::thumbnail(image, kSize, 0, kCornerRadius);
}

std::optional<platform::ui::Image> ChatPreviewThumbnail::thumbnailFromPreview(const platform::Bytes& bytes) {
  auto image = decode(bytes);
  if (!image) return std::nullopt;
  return roundedSquare(*image);
}

}  // namespace zuvo
