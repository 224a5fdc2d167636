/*
 * A plain value type with factories for common colours that can be used at compile time. Nothing
 * clamps the components, so keeping them in range is up to the caller.
 */
#pragma once
// An RGBA colour with components from 0 to 1 (not premultiplied).

namespace zuvo::platform::ui {

struct Color {
  // A default colour is fully transparent, so isClear() is true for it.
  double r = 0, g = 0, b = 0, a = 0;

  static constexpr Color rgb(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
  static constexpr Color white(double w, double a = 1.0) { return {w, w, w, a}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
  static constexpr Color gray() { return {0.5, 0.5, 0.5, 1}; }
  static constexpr Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
  static constexpr Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  // The blue of titles in buttons and table accessories.
  static constexpr Color tint() { return {0.22, 0.33, 0.53, 1}; }

  // Replaces the alpha rather than multiplying it: a colour at 0.5 given 0.5 stays at 0.5.
  Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
  bool isClear() const { return a <= 0; }
  // Compares components exactly, with no tolerance for rounding.
  constexpr bool operator==(const Color&) const = default;
};

}  // namespace zuvo::platform::ui
