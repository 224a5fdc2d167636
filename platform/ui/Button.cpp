/*
 * Resolves a button's look for its current state and paints it. The setters store values by state
 * mask and ask for a redraw. draw() then takes state() from Control, lets lookup() pick the stored
 * title, colour and image, and paints background, image and title in that order, so later parts
 * lie on top.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {

Button::Button(ButtonType type, const Rect& frame) : Control(frame), type_(type) {
  if (type == ButtonType::RoundedRect) {
    titleColors_[kStateNormal] = Color::tint();
    titleColors_[kStateHighlighted] = Color::whiteColor();
  } else {
    titleColors_[kStateNormal] = Color::whiteColor();
  }
  // Disabled has its own entry from the start, so a colour later set for the normal state does not
  // reach disabled titles.
  titleColors_[kStateDisabled] = Color::gray();
}

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& map, unsigned state) {
  // Exact state, then highlighted / disabled / selected alone, then normal.
  if (auto it = map.find(state); it != map.end()) return it->second;
  // Disabled beats highlighted, which beats selected. With entries for 0 and 4 only, state 5
  // (highlighted and selected) misses 5, skips 2, misses 1 and returns the entry for 4.
  for (unsigned single : {kStateDisabled, kStateHighlighted, kStateSelected}) {
    if (state & single) {
      if (auto it = map.find(single); it != map.end()) return it->second;
    }
  }
  if (auto it = map.find(kStateNormal); it != map.end()) return it->second;
  return std::nullopt;
}

void Button::setTitle(std::string title, unsigned state) {
  // An empty title is still an entry, so it blanks that state instead of falling back to the
  // normal title.
  titles_[state] = std::move(title);
  setNeedsDisplay();
}
std::string Button::title(unsigned state) const { return lookup(titles_, state).value_or(""); }

void Button::setTitleColor(const Color& color, unsigned state) {
  titleColors_[state] = color;
  setNeedsDisplay();
}
Color Button::titleColor(unsigned state) const { return lookup(titleColors_, state).value_or(Color::black()); }

void Button::setImage(std::optional<Image> image, unsigned state) {
  if (image) {
    images_[state] = *image;
  } else {
    // Erasing the entry lets lookup() fall back to the other states again.
    images_.erase(state);
  }
  setNeedsDisplay();
}
std::optional<Image> Button::image(unsigned state) const { return lookup(images_, state); }

void Button::setBackgroundImage(std::optional<Image> image, unsigned state) {
  if (image) {
    backgrounds_[state] = *image;
  } else {
    backgrounds_.erase(state);
  }
  setNeedsDisplay();
}
std::optional<Image> Button::backgroundImage(unsigned state) const { return lookup(backgrounds_, state); }

void Button::setTitleFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

// A background image wins for both types; a Custom button without one paints nothing here.
void Button::drawBackground(Canvas& canvas, const Rect& b) const {
  if (auto bg = backgroundImage(state())) {
    canvas.drawImage(*bg, b);
  } else if (type_ == ButtonType::RoundedRect) {
    Color fill = isHighlighted() ? Color::rgb(0.18, 0.42, 0.86) : Color::whiteColor();
    canvas.fillRoundedRect(b, 9, fill);
    canvas.strokeRoundedRect(b, 9, 1, Color::white(0.6));
  }
}

void Button::draw(Canvas& canvas, const Rect& b) const {
  drawBackground(canvas, b);
  std::string t = currentTitle();
  auto img = currentImage();
  Size ts = TextMeasure::sizeOfText(t, font_);
  Size is = img ? img->size() : Size{};
  if (img) {
    // Shrinks but does not enlarge, keeping proportions: a 40x20 image in a 20x20 button gets
    // min(1, 0.5, 1) and draws at 20x10. The inner max() calls prevent a division by zero for an
    // empty image.
    double scale = std::min({1.0, b.width() / std::max(1.0, is.width), b.height() / std::max(1.0, is.height)});
    Size ds{is.width * scale, is.height * scale};
    double total = ds.width + (t.empty() ? 0 : ts.width + 4);
    Rect ir(b.midX() - total / 2, b.midY() - ds.height / 2, ds.width, ds.height);
    canvas.drawImage(*img, ir, !isEnabled() ? 0.5 : 1.0);
    if (isHighlighted() && adjustsImage_) canvas.fillRect(ir, Color::black().withAlpha(0.3));
  }
  if (!t.empty()) {
    double x = img ? b.midX() - (is.width + 4 + ts.width) / 2 + is.width + 4 : b.x() + 4;
    double w = img ? ts.width + 1 : b.width() - 8;
    Rect tr(x, b.midY() - ts.height / 2, w, ts.height + 1);
    canvas.drawText(t, tr, font_, titleColor(state()), img ? TextAlignment::Left : TextAlignment::Center, 1);
  }
}

}  // namespace zuvo::platform::ui
