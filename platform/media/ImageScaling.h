#pragma once
// Resizing of images with a high-quality filter (cairo's "good": box-filtered when shrinking, bilinear
// when enlarging; "best" looks the same here at ten times the cost): fit within a box keeping the aspect,
// and the small rounded square thumbnails of chat photos and videos.

#include <optional>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace zuvo::platform::media {

class ImageScaling {
public:
  // The image scaled up or down, keeping its aspect, to the largest size that fits within `box`
  // (points taken as pixels); each side at least 1. nullopt for an empty image or box.
  static std::optional<ui::Image> scaledToFit(const ui::Image& image, ui::Size box);
  // The size scaledToFit makes.
  static ui::Size fittingSize(ui::Size image, ui::Size box);

  // A `size` x `size` square: the image scaled to fill it and cut to its centre, inside a
  // transparent border of `border` pixels, corners rounded with `cornerRadius`. nullopt for an empty
  // image.
  static std::optional<ui::Image> thumbnail(const ui::Image& image, int size = 64, int border = 0,
                                            double cornerRadius = 10.0);
};

}  // namespace zuvo::platform::media
