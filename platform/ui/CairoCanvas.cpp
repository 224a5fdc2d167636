/*
 * Turns canvas operations into cairo calls on one borrowed context. Matrix, clip, source colour
 * and line width live in that context, so they carry over from one call to the next until a
 * matching restore. The filling and stroking methods set their source first, then build a path
 * that the fill or stroke consumes. Rounded shapes share roundedPath, images go through
 * paintRegion once or once per slice, and text is laid out by Pango under a shared lock.
 */
#include "platform/ui/CairoCanvas.h"

#include <cmath>

#include "platform/ui/Image.h"
#include "platform/ui/PangoText.h"

namespace zuvo::platform::ui {

void CairoCanvas::save() { cairo_save(cr_); }
void CairoCanvas::restore() { cairo_restore(cr_); }
void CairoCanvas::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void CairoCanvas::rotate(double radians) { cairo_rotate(cr_, radians); }

// Cairo intersects the new clip with the current one, so a clip can only shrink; only restoring an
// earlier saved state widens it again.
void CairoCanvas::clipRect(const Rect& r) {
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  cairo_clip(cr_);
}

void CairoCanvas::clipRoundedRect(const Rect& r, double radius) {
  roundedPath(r, radius);
  cairo_clip(cr_);
}

// Pushing a group also saves the cairo state, so transforms and clips set inside it end with
// endGroup().
void CairoCanvas::beginGroup() { cairo_push_group(cr_); }

void CairoCanvas::endGroup(double alpha) {
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0));
}

void CairoCanvas::setColor(const Color& c) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a); }

void CairoCanvas::roundedPath(const Rect& r, double radius) {
  // Half the shorter side is the largest radius that fits: a 100 by 20 box asked for 15 gets 10,
  // which makes its ends half circles.
  double rad = std::min(radius, std::min(r.width(), r.height()) / 2);
  if (rad <= 0) {
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    return;
  }
  // Without a new sub-path, cairo would join any existing current point to the first arc with a
  // line. The arcs run clockwise from the top right corner, and cairo adds the straight edges
  // between them.
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr_, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
  cairo_arc(cr_, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr_, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr_);
}

void CairoCanvas::fillRect(const Rect& r, const Color& c) {
  if (c.isClear() || r.isEmpty()) return;
  setColor(c);
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  cairo_fill(cr_);
}

void CairoCanvas::fillRoundedRect(const Rect& r, double radius, const Color& c) {
  if (c.isClear() || r.isEmpty()) return;
  setColor(c);
  roundedPath(r, radius);
  cairo_fill(cr_);
}

void CairoCanvas::strokeRoundedRect(const Rect& r, double radius, double lineWidth, const Color& c) {
  if (c.isClear() || lineWidth <= 0 || r.isEmpty()) return;
  setColor(c);
  cairo_set_line_width(cr_, lineWidth);
  // A stroke is centred on its path, so the path moves in by half the line width to keep the
  // border inside `r`. With radius 8 and width 2 the path has radius 7 and the outer edge still
  // curves at 8.
  roundedPath(r.insetBy(lineWidth / 2, lineWidth / 2), std::max(0.0, radius - lineWidth / 2));
  cairo_stroke(cr_);
}

void CairoCanvas::fillEllipse(const Rect& r, const Color& c) {
  if (c.isClear() || r.isEmpty()) return;
  setColor(c);
  cairo_save(cr_);
  cairo_translate(cr_, r.midX(), r.midY());
  cairo_scale(cr_, r.width() / 2, r.height() / 2);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  // The path is not part of the saved state, so the scaled unit circle survives as an ellipse
  // while the matrix goes back to normal before the fill.
  cairo_restore(cr_);
  cairo_fill(cr_);
}

void CairoCanvas::drawLine(Point from, Point to, double lineWidth, const Color& c) {
  setColor(c);
  cairo_set_line_width(cr_, lineWidth);
  cairo_move_to(cr_, from.x, from.y);
  cairo_line_to(cr_, to.x, to.y);
  cairo_stroke(cr_);
}

void CairoCanvas::fillLinearGradient(const Rect& r, double radius, const std::vector<GradientStop>& stops, Point start,
                                     Point end) {
  if (stops.empty() || r.isEmpty()) return;
  cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  for (const auto& s : stops) {
    cairo_pattern_add_color_stop_rgba(p, std::clamp(s.location, 0.0, 1.0), s.color.r, s.color.g, s.color.b, s.color.a);
  }
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr_, p);
  roundedPath(r, radius);
  cairo_fill(cr_);
  // The context holds its own reference to the pattern, so this drops only the one made here.
  cairo_pattern_destroy(p);
}

namespace {

// Paints the source region (sx, sy, sw, sh) of `surface` into the destination rectangle.
void paintRegion(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh, const Rect& dst,
                 double alpha) {
  if (sw <= 0 || sh <= 0 || dst.isEmpty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
  cairo_clip(cr);
  cairo_translate(cr, dst.x(), dst.y());
  cairo_scale(cr, dst.width() / sw, dst.height() / sh);
  // Shifting the source puts its (sx, sy) at the destination's corner. For sx 10, sw 1 and a width
  // of 80, the scale is 80 and pixel column 10 fills the whole width; the clip hides its
  // neighbours.
  cairo_set_source_surface(cr, surface, -sx, -sy);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

}  // namespace

void CairoCanvas::drawImage(const Image& image, const Rect& rect, double alpha) {
  if (image.isNull() || rect.isEmpty() || alpha <= 0) return;
  // The surface wraps the image's pixels without copying them, so it must be destroyed before they
  // go away. Cairo reads this format as premultiplied alpha.
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels())),
                                          CAIRO_FORMAT_ARGB32, image.width(), image.height(), image.stride());
  if (!image.isStretchable()) {
    paintRegion(cr_, s, 0, 0, image.width(), image.height(), rect, alpha);
  } else {
    // Nine slices: caps keep their size (shrunk when the target is smaller), the middle stretches.
    double l = image.leftCapWidth(), t = image.topCapHeight();
    // With a cap, the middle is one pixel: width 21 and left cap 10 leave 10 on the right. Without
    // one, the whole axis stretches.
    double r = l > 0 ? image.width() - l - 1 : 0, b = t > 0 ? image.height() - t - 1 : 0;
    double mw = image.width() - l - r, mh = image.height() - t - b;
    // Caps of 10 and 10 in a width of 15 give 0.75, so each is drawn 7.5 wide with no middle left.
    double fx = std::min(1.0, rect.width() / std::max(1.0, l + r)),
           fy = std::min(1.0, rect.height() / std::max(1.0, t + b));
    double dl = l * fx, dr = r * fx, dt = t * fy, db = b * fy;
    double xs[4] = {rect.x(), rect.x() + dl, rect.maxX() - dr, rect.maxX()};
    double ys[4] = {rect.y(), rect.y() + dt, rect.maxY() - db, rect.maxY()};
    double sxs[3] = {0, l, l + mw}, sws[3] = {l, mw, r};
    double sys[3] = {0, t, t + mh}, shs[3] = {t, mh, b};
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        Rect dst(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
        paintRegion(cr_, s, sxs[col], sys[row], sws[col], shs[row], dst, alpha);
      }
    }
  }
  cairo_surface_destroy(s);
}

void CairoCanvas::drawText(std::string_view text, const Rect& rect, const Font& font, const Color& color,
                           TextAlignment alignment, int numberOfLines) {
  if (text.empty() || color.isClear()) return;
  // Held until return, so it covers making, drawing and releasing the layout.
  std::lock_guard guard(pangotext::lock());
  bool cut = numberOfLines > 0;
  PangoLayout* layout =
      pangotext::makeLayout(text, font, rect.width() > 0 ? rect.width() : 0, numberOfLines, alignment, cut);
  if (cut && numberOfLines == 1) pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
  cairo_save(cr_);
  // Lines that run past the bottom of `rect` are cut off here, even when the line count is
  // unlimited.
  cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
  cairo_clip(cr_);
  setColor(color);
  cairo_move_to(cr_, rect.x(), rect.y());
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  g_object_unref(layout);
}

}  // namespace zuvo::platform::ui
