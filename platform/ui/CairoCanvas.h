/*
 * Declares the canvas that forwards its drawing to a single cairo context, where transforms and
 * clips set through one method apply to the later ones until restore() brings back the state of
 * the matching save().
 */
#pragma once
// The canvas over a cairo context, with text from Pango in the shared layout set-up of TextMeasure.

#include <cairo.h>

#include "platform/ui/Canvas.h"

namespace zuvo::platform::ui {

class CairoCanvas final : public Canvas {
public:
  // Does not take ownership of `cr`.
  explicit CairoCanvas(cairo_t* cr) : cr_(cr) {}

  void save() override;
  void restore() override;
  void translate(double dx, double dy) override;
  void rotate(double radians) override;
  void clipRect(const Rect& rect) override;
  void clipRoundedRect(const Rect& rect, double radius) override;
  void beginGroup() override;
  void endGroup(double alpha) override;
  void fillRect(const Rect& rect, const Color& color) override;
  void fillRoundedRect(const Rect& rect, double radius, const Color& color) override;
  void strokeRoundedRect(const Rect& rect, double radius, double lineWidth, const Color& color) override;
  void fillEllipse(const Rect& rect, const Color& color) override;
  void drawLine(Point from, Point to, double lineWidth, const Color& color) override;
  void fillLinearGradient(const Rect& rect, double radius, const std::vector<GradientStop>& stops, Point start,
                          Point end) override;
  void drawImage(const Image& image, const Rect& rect, double alpha) override;
  void drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color, TextAlignment alignment,
                int numberOfLines) override;

private:
  // Replaces no existing path: it adds the outline to the current one and leaves filling, stroking
  // or clipping to the caller.
  void roundedPath(const Rect& rect, double radius);
  void setColor(const Color& color);

  // Borrowed and never released here, so it has to outlive the canvas.
  cairo_t* cr_;
};

}  // namespace zuvo::platform::ui
