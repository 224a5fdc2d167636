/*
 * Packs rectangles into dictionary values and reads the keyboard notification's user info back
 * into typed fields. Reading is lenient: missing or unusable parts become zero.
 */
#include "platform/ui/Keyboard.h"

namespace zuvo::platform::ui {

Value rectValue(const Rect& r) {
  return Value::dict({{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
}

Rect rectFromValue(const Value* v) {
  if (!v || !v->isDict()) return {};
  // Each field falls back on its own, so a dictionary with only x = 5 and width = 10 gives (5, 0,
  // 10, 0).
  auto num = [&](const char* k) {
    const Value* f = v->find(k);
    return f ? f->asDouble().value_or(0) : 0.0;
  };
  return {num("x"), num("y"), num("width"), num("height")};
}

KeyboardInfo KeyboardInfo::fromUserInfo(const ValueDict& info) {
  KeyboardInfo k;
  auto find = [&](const char* key) -> const Value* {
    auto it = info.find(key);
    return it == info.end() ? nullptr : &it->second;
  };
  k.frameBegin = rectFromValue(find(kKeyboardFrameBeginKey));
  k.frameEnd = rectFromValue(find(kKeyboardFrameEndKey));
  if (const Value* d = find(kKeyboardAnimationDurationKey)) k.duration = d->asDouble().value_or(0);
  return k;
}

}  // namespace zuvo::platform::ui
