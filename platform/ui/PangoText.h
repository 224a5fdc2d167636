#pragma once
// Shared Pango set-up of the text measurement and the cairo canvas: one font map and context with fixed
// font options, and a lock held around every use (the font machinery is not safe across threads).

#include <pango/pangocairo.h>

#include <mutex>
#include <string_view>

#include "platform/ui/Font.h"

namespace zuvo::platform::ui::pangotext {

std::mutex& lock();
// The shared context (call with lock() held).
PangoContext* context();
// A new layout of plain `text` in `font`; wrapped at `width` when it is above 0. The caller unrefs it.
PangoLayout* makeLayout(std::string_view text, const Font& font, double width, int numberOfLines,
                        TextAlignment alignment = TextAlignment::Left, bool ellipsize = false);

}  // namespace zuvo::platform::ui::pangotext
