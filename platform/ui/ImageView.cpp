/*
 * Draws an optional image inside the view's bounds, placed by the content mode. The setters only
 * store a value and ask for a redraw; draw() works out the target rectangle afresh each time.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Canvas.h"

namespace zuvo::platform::ui {

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(const Image& image) : View(Rect({0, 0}, image.size())), image_(image) {
  setUserInteractionEnabled(false);
}

void ImageView::setImage(std::optional<Image> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setContentMode(ContentMode mode) {
  mode_ = mode;
  setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

void ImageView::draw(Canvas& canvas, const Rect& b) const {
  if (!image_ || image_->isNull()) return;
  Size is = image_->size();
  Rect r = b;
  if (mode_ == ContentMode::Center) {
    r = {b.midX() - is.width / 2, b.midY() - is.height / 2, is.width, is.height};
  } else if (mode_ == ContentMode::ScaleAspectFit || mode_ == ContentMode::ScaleAspectFill) {
    // For a 200x100 image in 100x100 bounds, sx is 0.5 and sy is 1: fit takes 0.5 and draws
    // 100x50, centred, while fill takes 1 and draws 200x100, starting 50 left of the bounds.
    double sx = b.width() / is.width, sy = b.height() / is.height;
    double s = mode_ == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
    r = {b.midX() - is.width * s / 2, b.midY() - is.height * s / 2, is.width * s, is.height * s};
  }
  if (mode_ == ContentMode::ScaleAspectFill) {
    // A filled image can reach past the bounds; the save and restore keep the clip from affecting
    // later drawing.
    canvas.save();
    canvas.clipRect(b);
    canvas.drawImage(*image_, r);
    canvas.restore();
  } else {
    canvas.drawImage(*image_, r);
  }
}

}  // namespace zuvo::platform::ui
