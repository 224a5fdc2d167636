/*
 * Draws a view hierarchy into an off-screen cairo surface and copies the pixels into an Image.
 * writePng() builds on render(), which builds on drawInto(); the last can also be called alone
 * with a context of the caller's.
 */
#include "platform/ui/PngRenderer.h"

#include <cmath>
#include <cstring>

#include "platform/ui/CairoCanvas.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {

void PngRenderer::drawInto(cairo_t* cr, View& view, double scale) {
  view.layoutIfNeeded();
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  CairoCanvas canvas(cr);
  // Cancels the view's own position, so that a view at (30, 50) starts at the context's origin.
  canvas.translate(-view.frame().x(), -view.frame().y());
  view.drawHierarchy(canvas);
  cairo_restore(cr);
}

Image PngRenderer::render(View& view, double scale) {
  view.layoutIfNeeded();
  // Rounded to whole pixels and at least 1: a width of 100.4 at scale 2 gives 201, and an empty
  // view still gives a 1 by 1 image.
  int w = std::max(1, static_cast<int>(std::lround(view.bounds().width() * scale)));
  int h = std::max(1, static_cast<int>(std::lround(view.bounds().height() * scale)));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return {};
  }
  cairo_t* cr = cairo_create(s);
  drawInto(cr, view, scale);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  Image out(w, h);
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  std::uint32_t* dst = out.mutablePixels();
  for (int y = 0; y < h; ++y) {
    // Copied row by row because cairo may pad its rows, making the stride larger than w * 4.
    std::memcpy(dst + static_cast<std::size_t>(y) * w, data + static_cast<std::ptrdiff_t>(y) * stride,
                static_cast<std::size_t>(w) * 4);
  }
  cairo_surface_destroy(s);
  return out;
}

bool PngRenderer::writePng(View& view, const std::filesystem::path& path, double scale) {
  Image img = render(view, scale);
  return img.writePng(path);
}

}  // namespace zuvo::platform::ui
