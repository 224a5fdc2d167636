#pragma once
// What every view draws through: rectangles, rounded rectangles, gradients, images (plain and
// nine-slice) and text, in the current coordinate system (points, origin at the top left of the view
// being drawn). The renderer moves the origin and clips per view; views draw only their own content.

#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace zuvo::platform::ui {

class Image;

struct GradientStop {
  double location = 0;  // 0 .. 1 along the line from start to end
  Color color;
};

class Canvas {
public:
  virtual ~Canvas() = default;

  virtual void save() = 0;
  virtual void restore() = 0;
  virtual void translate(double dx, double dy) = 0;
  // Turns the coordinates by `radians` about the origin (positive turns clockwise on screen).
  virtual void rotate(double radians) = 0;
  // Turns them about the centre of a box of `size` at the origin.
  void rotateAboutCentre(Size size, double radians) {
    translate(size.width / 2, size.height / 2);
    rotate(radians);
    translate(-size.width / 2, -size.height / 2);
  }
  virtual void clipRect(const Rect& rect) = 0;
  virtual void clipRoundedRect(const Rect& rect, double radius) = 0;
  // Everything drawn between beginGroup() and endGroup() is composited once with `alpha`.
  virtual void beginGroup() = 0;
  virtual void endGroup(double alpha) = 0;

  virtual void fillRect(const Rect& rect, const Color& color) = 0;
  virtual void fillRoundedRect(const Rect& rect, double radius, const Color& color) = 0;
  virtual void strokeRoundedRect(const Rect& rect, double radius, double lineWidth, const Color& color) = 0;
  virtual void fillEllipse(const Rect& rect, const Color& color) = 0;
  virtual void drawLine(Point from, Point to, double lineWidth, const Color& color) = 0;
  // A linear gradient filling `rect` (rounded by `radius`), along the line from `start` to `end`
  // (in the current coordinates), extended beyond both ends.
  virtual void fillLinearGradient(const Rect& rect, double radius, const std::vector<GradientStop>& stops, Point start,
                                  Point end) = 0;
  // The image scaled into `rect`; a stretchable image draws as nine slices.
  virtual void drawImage(const Image& image, const Rect& rect, double alpha = 1.0) = 0;
  // Plain text laid out from the top of `rect`, wrapped at its width; numberOfLines 0 is unlimited,
  // otherwise the text is cut with an ellipsis after that many lines.
  virtual void drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                        TextAlignment alignment = TextAlignment::Left, int numberOfLines = 0) = 0;
};

}  // namespace zuvo::platform::ui
