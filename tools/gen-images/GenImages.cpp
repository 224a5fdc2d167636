// Draws the chat screen's images with cairo and writes them as PNG files into the folder given.
//
// Balloons are nine-slice images: the screen stretches them with a left cap of 24 and a top cap of
// 15 pixels, so the corners and the tail live in the caps and the middle row and column are plain.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

bool write(const std::filesystem::path& dir, const std::string& name, int w, int h,
           const std::function<void(cairo_t*)>& paint) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  paint(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(s, (dir / name).c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!ok) std::fprintf(stderr, "zuvo-gen-images: cannot write %s\n", (dir / name).c_str());
  return ok;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A balloon of 40 x 31 pixels. The body leaves `tail` pixels on the tail's side (15) and 9 on the
// other; the tail curls out at the bottom corner of that side. The outline is stroked first, twice
// as wide, and the fill goes over it: only the outer edge of the joined shape stays, and the tail's
// edge that lies inside the body leaves no line there.
void balloon(cairo_t* cr, bool right, Rgb top, Rgb bottom) {
  const double w = 40, h = 31, tail = 15, other = 9;
  cairo_save(cr);
  if (!right) {
    cairo_translate(cr, w, 0);
    cairo_scale(cr, -1, 1);
  }
  const double bodyX = other - 8 + 1, bodyW = w - tail - (other - 8) + 5;
  roundedRect(cr, bodyX, 1, bodyW, h - 2, 12);
  // The tail: from the body's lower side out to the corner and back.
  cairo_move_to(cr, bodyX + bodyW - 8, h - 12);
  cairo_curve_to(cr, bodyX + bodyW - 2, h - 4, w - 4, h - 1, w - 1, h - 1);
  cairo_curve_to(cr, w - 10, h - 1, bodyX + bodyW - 14, h - 3, bodyX + bodyW - 16, h - 6);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
  cairo_set_line_width(cr, 2);
  cairo_stroke_preserve(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_restore(cr);
}

// A speaker with sound waves in a 35 x 35 square; `dot` adds the blue unheard mark, `playing` draws
// the waves in the playing colour.
void audioIcon(cairo_t* cr, bool dot, bool playing) {
  roundedRect(cr, 0.5, 0.5, 34, 34, 6);
  cairo_set_source_rgb(cr, playing ? 0.85 : 0.93, playing ? 0.95 : 0.93, playing ? 0.85 : 0.93);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.25);
  cairo_move_to(cr, 8, 14);
  cairo_line_to(cr, 12, 14);
  cairo_line_to(cr, 18, 9);
  cairo_line_to(cr, 18, 26);
  cairo_line_to(cr, 12, 21);
  cairo_line_to(cr, 8, 21);
  cairo_close_path(cr);
  cairo_fill(cr);
  if (playing) cairo_set_source_rgb(cr, 0.1, 0.6, 0.2);
  cairo_set_line_width(cr, 2);
  for (double r : {5.0, 9.0}) {
    cairo_arc(cr, 18, 17.5, r, -kPi / 4, kPi / 4);
    cairo_stroke(cr);
  }
  if (dot) {
    cairo_arc(cr, 29, 6, 4, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.15, 0.45, 0.95);
    cairo_fill(cr);
  }
}

void circleMark(cairo_t* cr, double size, Rgb colour) {
  cairo_arc(cr, size / 2, size / 2, size / 2 - 0.5, 0, 2 * kPi);
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_fill(cr);
}

// A round button of 44 x 44 with a symbol drawn by `symbol` in white (or gray when off).
void roundButton(cairo_t* cr, Rgb colour, bool on, const std::function<void(cairo_t*)>& symbol) {
  cairo_arc(cr, 22, 22, 20, 0, 2 * kPi);
  if (on) {
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  } else {
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
  }
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  symbol(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zuvo-gen-images <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  bool ok = true;
  ok &= write(dir, "balloon-right.png", 40, 31, [](cairo_t* cr) {
    balloon(cr, true, {0.80, 0.95, 0.62}, {0.62, 0.86, 0.42});
  });
  ok &= write(dir, "balloon-left.png", 40, 31, [](cairo_t* cr) {
    balloon(cr, false, {0.97, 0.97, 0.97}, {0.86, 0.86, 0.88});
  });
  ok &= write(dir, "im_audio.png", 35, 35, [](cairo_t* cr) { audioIcon(cr, false, false); });
  ok &= write(dir, "im_audio_unheard.png", 35, 35, [](cairo_t* cr) { audioIcon(cr, true, false); });
  ok &= write(dir, "im_playing_audio.png", 35, 35, [](cairo_t* cr) { audioIcon(cr, false, true); });
  // Delivery marks, 14 x 14: in transit (an open ring with an arrow head, turned by the cell),
  // unconfirmed (an exclamation mark), delivered (a tick).
  ok &= write(dir, "im_in_transit.png", 14, 14, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.5);
    cairo_set_line_width(cr, 2);
    cairo_arc(cr, 7, 7, 5, 0, 1.5 * kPi);
    cairo_stroke(cr);
    cairo_move_to(cr, 7, 0);
    cairo_line_to(cr, 11, 2.5);
    cairo_line_to(cr, 7, 5);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  ok &= write(dir, "im_unconfirmed.png", 14, 14, [](cairo_t* cr) {
    circleMark(cr, 14, {0.9, 0.55, 0.1});
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 6, 2.5, 2, 6);
    cairo_rectangle(cr, 6, 10, 2, 2);
    cairo_fill(cr);
  });
  ok &= write(dir, "im_delivered.png", 14, 14, [](cairo_t* cr) {
    circleMark(cr, 14, {0.2, 0.65, 0.25});
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 3.5, 7.5);
    cairo_line_to(cr, 6, 10);
    cairo_line_to(cr, 10.5, 4);
    cairo_stroke(cr);
  });
  // The mark over a video thumbnail: a play triangle in a dark disc, 24 x 24.
  ok &= write(dir, "im_video_mark.png", 24, 24, [](cairo_t* cr) {
    cairo_arc(cr, 12, 12, 11, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 9, 6.5);
    cairo_line_to(cr, 17.5, 12);
    cairo_line_to(cr, 9, 17.5);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  // The audio bar's buttons, 44 x 44.
  auto recDot = [](cairo_t* cr) {
    cairo_arc(cr, 22, 22, 8, 0, 2 * kPi);
    cairo_fill(cr);
  };
  auto play = [](cairo_t* cr) {
    cairo_move_to(cr, 17, 13);
    cairo_line_to(cr, 31, 22);
    cairo_line_to(cr, 17, 31);
    cairo_close_path(cr);
    cairo_fill(cr);
  };
  ok &= write(dir, "im_rec_off.png", 44, 44, [&](cairo_t* cr) { roundButton(cr, {0.55, 0.1, 0.1}, true, recDot); });
  ok &= write(dir, "im_rec_on.png", 44, 44, [&](cairo_t* cr) { roundButton(cr, {0.9, 0.1, 0.1}, true, recDot); });
  ok &= write(dir, "im_play_on.png", 44, 44, [&](cairo_t* cr) { roundButton(cr, {0.15, 0.55, 0.2}, true, play); });
  ok &= write(dir, "im_play_off.png", 44, 44, [&](cairo_t* cr) { roundButton(cr, {0.15, 0.55, 0.2}, false, play); });
  return ok ? 0 : 1;
}
