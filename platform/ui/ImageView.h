#pragma once
// Shows an image (scaled to fill by default). Takes no touches unless enabled.

#include <optional>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };

class ImageView : public View {
public:
  explicit ImageView(const Rect& frame = {});
  // Sized to the image, at the origin.
  explicit ImageView(const Image& image);
  static std::shared_ptr<ImageView> create(const Rect& frame = {}) { return std::make_shared<ImageView>(frame); }
  const char* className() const override { return "ImageView"; }

  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> image);
  ContentMode contentMode() const { return mode_; }
  void setContentMode(ContentMode mode);

  Size sizeThatFits(Size size) const override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

private:
  std::optional<Image> image_;
  ContentMode mode_ = ContentMode::ScaleToFill;
};

}  // namespace zuvo::platform::ui
