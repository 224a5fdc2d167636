#pragma once
// The on-screen keyboard's notifications, posted on the process-wide notification centre by the
// window (the sender) when a text view becomes first responder while no keyboard shows, and when the
// last one resigns. Switching between text views keeps the keyboard up and posts nothing.

#include "platform/base/Value.h"
#include "platform/ui/Geometry.h"

namespace zuvo::platform::ui {

inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
// User-info keys: frames in window coordinates (dictionaries with x, y, width, height), duration in
// seconds.
inline constexpr const char* kKeyboardFrameBeginKey = "KeyboardFrameBegin";
inline constexpr const char* kKeyboardFrameEndKey = "KeyboardFrameEnd";
inline constexpr const char* kKeyboardAnimationDurationKey = "KeyboardAnimationDuration";

// Four rows of keys, about a third of the window.
inline constexpr double kKeyboardHeight = 172;
inline constexpr double kKeyboardAnimationDuration = 0.25;

Value rectValue(const Rect& rect);
// A rectangle from a value made by rectValue(); a zero rectangle for anything else.
Rect rectFromValue(const Value* value);

// Reads the keyboard notification's user info.
struct KeyboardInfo {
  Rect frameBegin;
  Rect frameEnd;
  double duration = 0;
  static KeyboardInfo fromUserInfo(const ValueDict& userInfo);
};

}  // namespace zuvo::platform::ui
