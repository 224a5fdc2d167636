/*
 * Lays text out with Pango and reads sizes from the layout, rounded up to whole points. Size and
 * line count come from one shared pass over the lines, so they agree for the same arguments. Each
 * call that reaches Pango holds the pangotext lock until it returns and releases the objects it
 * made, so nothing is kept between calls.
 */
#include "platform/ui/TextMeasure.h"

#include <cmath>

#include "platform/ui/PangoText.h"

namespace zuvo::platform::ui {
namespace {

struct Measured {
  Size size;
  int lines = 0;
};

Measured measure(std::string_view text, const Font& font, double maxWidth, double maxHeight, int numberOfLines) {
  if (text.empty()) return {};
  std::lock_guard guard(pangotext::lock());
  PangoLayout* layout = pangotext::makeLayout(text, font, maxWidth, 0);
  double width = 0;
  double height = 0;
  int kept = 0;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    double bottom = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
    // `bottom` is measured from the top of the layout, so it is the total height so far. The 1e-6
    // stops rounding noise from adding a point: 20.0000001 counts as 20, not 21. The first line
    // skips this test and is kept even when it is too tall.
    if (kept > 0 && std::ceil(bottom - 1e-6) > maxHeight) break;
    if (numberOfLines > 0 && kept >= numberOfLines) break;
    width = std::max(width, static_cast<double>(logical.width) / PANGO_SCALE);
    height = bottom;
    ++kept;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  g_object_unref(layout);
  // The cap comes before the rounding, so a maxWidth of 50.5 can still give 51.
  if (maxWidth > 0) width = std::min(width, maxWidth);
  return {{std::ceil(width - 1e-6), std::ceil(height - 1e-6)}, kept};
}

}  // namespace

Size TextMeasure::sizeOfText(std::string_view text, const Font& font, double maxWidth, double maxHeight,
                             int numberOfLines) {
  return measure(text, font, maxWidth, maxHeight, numberOfLines).size;
}

int TextMeasure::lineCount(std::string_view text, const Font& font, double maxWidth, double maxHeight,
                           int numberOfLines) {
  return measure(text, font, maxWidth, maxHeight, numberOfLines).lines;
}

double TextMeasure::lineHeight(const Font& font) {
  std::lock_guard guard(pangotext::lock());
  PangoLayout* layout = pangotext::makeLayout("Xg", font, 0, 0);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return std::ceil(static_cast<double>(logical.height) / PANGO_SCALE - 1e-6);
}

std::string TextMeasure::resolvedFamily(const Font& font) {
  std::lock_guard guard(pangotext::lock());
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, kFontFamily);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  PangoFont* f = pango_context_load_font(pangotext::context(), desc);
  pango_font_description_free(desc);
  if (!f) return {};
  PangoFontDescription* got = pango_font_describe(f);
  // The family string belongs to `got`, so it is copied before the description is freed.
  std::string family = pango_font_description_get_family(got) ? pango_font_description_get_family(got) : "";
  pango_font_description_free(got);
  g_object_unref(f);
  return family;
}

}  // namespace zuvo::platform::ui
