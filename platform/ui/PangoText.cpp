#include "platform/ui/PangoText.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <string>

#include "platform/ui/Utf16.h"

namespace zuvo::platform::ui::pangotext {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

namespace {

// Frees the font machinery at exit, so leak checkers see nothing left behind.
struct ContextHolder {
  PangoContext* ctx = nullptr;
  ~ContextHolder() {
    std::lock_guard guard(lock());
    if (!ctx) return;
    PangoFontMap* map = pango_context_get_font_map(ctx);
    g_object_ref(map);
    g_object_unref(ctx);
    if (PANGO_IS_CAIRO_FONT_MAP(map)) pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(map));
    g_object_unref(map);
    cairo_debug_reset_static_data();
  }
};

}  // namespace

PangoContext* context() {
  static ContextHolder holder;
  static PangoContext* ctx = [] {
    // The font map loads the font configuration on a thread of its own; loading it here first,
    // before that thread exists, means the two never touch it at the same time.
    FcInit();
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* c = pango_font_map_create_context(map);
    g_object_unref(map);  // the context keeps it
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(c, 72.0);
    pango_context_set_round_glyph_positions(c, FALSE);
    holder.ctx = c;
    return c;
  }();
  return ctx;
}

PangoLayout* makeLayout(std::string_view text, const Font& font, double width, int numberOfLines,
                        TextAlignment alignment, bool ellipsize) {
  PangoLayout* layout = pango_layout_new(context());
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, kFontFamily);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, std::max(1.0, font.size) * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  // Plain text only: set_text never parses markup. Malformed UTF-8 (outside text) is repaired first,
  // each bad byte becoming U+FFFD, as the editing code counts it.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  } else {
    std::string repaired = utf16ToUtf8(utf8ToUtf16(text));
    pango_layout_set_text(layout, repaired.data(), static_cast<int>(repaired.size()));
  }
  if (width > 0) {
    pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (ellipsize && width > 0) {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    if (numberOfLines > 0) pango_layout_set_height(layout, -numberOfLines);
  }
  switch (alignment) {
    case TextAlignment::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
  }
  return layout;
}

}  // namespace zuvo::platform::ui::pangotext

// Under the leak checker: the font configuration library keeps a few blocks of its process-wide
// configuration until exit. Weak, so that a program with its own list replaces this one.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
