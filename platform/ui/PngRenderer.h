#pragma once
// Draws a view (a whole window, or one view with its subviews) with the cairo canvas, into an image
// or a PNG file, without any display.

#include <cairo.h>

#include <filesystem>

#include "platform/ui/Image.h"

namespace zuvo::platform::ui {

class View;

class PngRenderer {
public:
  // The view at `scale` pixels per point (layout is brought up to date first).
  static Image render(View& view, double scale = 1);
  static bool writePng(View& view, const std::filesystem::path& path, double scale = 1);
  // Draws the view into a cairo context whose origin is the view's top left, at `scale`.
  static void drawInto(cairo_t* cr, View& view, double scale);
};

}  // namespace zuvo::platform::ui
