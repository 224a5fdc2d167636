/*
 * Keeps each visual property in a map keyed by control state and reads it back with a fallback, so
 * callers set only the states that differ. The getters for current values pass Control's live
 * state to the same lookups. Subclasses restyle the button by overriding drawBackground(), while
 * draw() still places the image and title over it.
 */
#pragma once
// A push button: a title, an image and a background image per state (a state without its own falls
// back to the normal one), drawn custom or as a rounded rectangle.

#include <map>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace zuvo::platform::ui {

enum class ButtonType { Custom, RoundedRect };

class Button : public Control {
public:
  explicit Button(ButtonType type = ButtonType::Custom, const Rect& frame = {});
  static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom, const Rect& frame = {}) {
    return std::make_shared<Button>(type, frame);
  }
  const char* className() const override { return "Button"; }

  ButtonType buttonType() const { return type_; }

  void setTitle(std::string title, unsigned state = kStateNormal);
  std::string title(unsigned state = kStateNormal) const;
  std::string currentTitle() const { return title(state()); }
  void setTitleColor(const Color& color, unsigned state = kStateNormal);
  Color titleColor(unsigned state = kStateNormal) const;
  void setImage(std::optional<Image> image, unsigned state = kStateNormal);
  std::optional<Image> image(unsigned state = kStateNormal) const;
  std::optional<Image> currentImage() const { return image(state()); }
  void setBackgroundImage(std::optional<Image> image, unsigned state = kStateNormal);
  std::optional<Image> backgroundImage(unsigned state = kStateNormal) const;
  Font titleFont() const { return font_; }
  void setTitleFont(const Font& font);
  bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
  void setAdjustsImageWhenHighlighted(bool on) { adjustsImage_ = on; }

  void draw(Canvas& canvas, const Rect& bounds) const override;

protected:
  // The button's background, for styled subclasses.
  virtual void drawBackground(Canvas& canvas, const Rect& bounds) const;

private:
  // One fallback rule shared by titles, colours and images; an empty result means that neither the
  // state, its single bits nor normal has an entry.
  template <class T>
  static std::optional<T> lookup(const std::map<unsigned, T>& map, unsigned state);

  ButtonType type_;
  // Keys are ControlState masks, not just single states: 5 is highlighted and selected together
  // and can hold its own title.
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, Image> images_;
  std::map<unsigned, Image> backgrounds_;
  Font font_ = Font::boldSystem(15);
  // When true, draw() lays 30% black over the image while highlighted.
  bool adjustsImage_ = true;
};

}  // namespace zuvo::platform::ui
