/*
 * Scales images and makes thumbnails by drawing them with cairo, whose ARGB32 pixels match those
 * of Image. Both drawing methods check their input and pass render() a lambda with just the
 * drawing steps; render() makes the surfaces, checks their status and releases them. The surfaces
 * can borrow the pixels of the images, so they must be destroyed before those images go away.
 */
#include "platform/media/ImageScaling.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zuvo::platform::media {
namespace {

using ui::Image;

// Wraps the image's pixels (already cairo's premultiplied ARGB32 layout) in a surface without copying
// when the strides agree, which they do for ARGB32.
cairo_surface_t* surfaceOf(const Image& image) {
  // A borrowed surface is used only as a source, so dropping const for cairo's writable pointer
  // changes no pixel.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width());
  if (stride == image.stride()) {
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels())), CAIRO_FORMAT_ARGB32,
        image.width(), image.height(), stride);
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
  // A failed surface is still a valid object to destroy; render() checks its status and does so.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride,
                image.pixels() + static_cast<size_t>(y) * static_cast<size_t>(image.width()),
                static_cast<size_t>(image.width()) * 4);
  }
  // Tells cairo that the pixels were changed directly, so that it does not use stale content.
  cairo_surface_mark_dirty(s);
  return s;
}

// Draws into a new image of w x h through `paint`, which gets a cairo context on it.
template <typename Paint>
std::optional<Image> render(int w, int h, const Image& source, Paint paint) {
  Image out(w, h);
  cairo_surface_t* target = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(out.mutablePixels()), CAIRO_FORMAT_ARGB32, w, h, out.stride());
  cairo_surface_t* src = surfaceOf(source);
  bool ok = cairo_surface_status(target) == CAIRO_STATUS_SUCCESS && cairo_surface_status(src) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_t* cr = cairo_create(target);
    paint(cr, src);
    ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // target draws straight into the pixels of out, so pending drawing has to land before out is
    // returned.
    cairo_surface_flush(target);
  }
  cairo_surface_destroy(src);
  cairo_surface_destroy(target);
  if (!ok) return std::nullopt;
  return out;
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  constexpr double kPi = 3.14159265358979323846;
  // The radius is at most half the shorter side, or the arcs would overlap: 100 x 40 with a radius
  // of 30 uses 20.
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  // With y growing downwards the arcs run clockwise from the top right corner, and cairo joins
  // each to the next with a straight edge.
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

}  // namespace

// The smaller ratio keeps the whole image inside the box: 1000 x 500 in 300 x 300 scales by 0.3 to
// 300 x 150. Small images are enlarged. A side never rounds down to nothing: 1000 x 1 in 100 x 100
// gives 100 x 1. An empty image or box gives 0 x 0, which scaledToFit() turns into nullopt.
ui::Size ImageScaling::fittingSize(ui::Size image, ui::Size box) {
  if (image.width <= 0 || image.height <= 0 || box.width <= 0 || box.height <= 0) return {0, 0};
  const double scale = std::min(box.width / image.width, box.height / image.height);
  return {std::max(1.0, std::min(box.width, std::round(image.width * scale))),
          std::max(1.0, std::min(box.height, std::round(image.height * scale)))};
}

std::optional<Image> ImageScaling::scaledToFit(const Image& image, ui::Size box) {
  if (image.isNull() || !image.pixels()) return std::nullopt;
  const ui::Size size = fittingSize(image.size(), box);
  if (size.width < 1 || size.height < 1) return std::nullopt;
  const int w = static_cast<int>(size.width);
  const int h = static_cast<int>(size.height);
  if (w == image.width() && h == image.height()) return image;
  return render(w, h, image, [&](cairo_t* cr, cairo_surface_t* src) {
    cairo_scale(cr, double(w) / image.width(), double(h) / image.height());
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Repeats the edge pixels outward; otherwise the filter would mix in transparency along the
    // borders.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // Replaces the target pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
  });
}

std::optional<Image> ImageScaling::thumbnail(const Image& image, int size, int border, double cornerRadius) {
  if (image.isNull() || !image.pixels() || size <= 0) return std::nullopt;
  // Leaves at least one pixel inside the border: a size of 10 caps it at 4, for an inner side of
  // 2.
  border = std::clamp(border, 0, (size - 1) / 2);
  const double inner = size - 2.0 * border;
  return render(size, size, image, [&](cairo_t* cr, cairo_surface_t* src) {
    // The clip confines the paint to the rounded square, so the border and corners stay undrawn.
    roundedRectangle(cr, border, border, inner, inner, cornerRadius);
    cairo_clip(cr);
    // Scaled to fill the square, centred: the longer side is cut.
    const double scale = std::max(inner / image.width(), inner / image.height());
    // Moved before scaling, so the offset is in thumbnail pixels. For 200 x 100 in a size of 50
    // without border, the scale is 0.5, the drawn width 100 and the offset -25, which cuts 25
    // pixels from each side.
    cairo_translate(cr, border + (inner - image.width() * scale) / 2, border + (inner - image.height() * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
  });
}

}  // namespace zuvo::platform::media
