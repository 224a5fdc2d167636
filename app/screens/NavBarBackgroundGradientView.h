#pragma once
// The background drawn behind the navigation bar: a vertical gradient of five opaque stops, from
// the bottom edge (location 0) to the top edge (location 1), extended beyond both ends.

#include <array>

#include "platform/ui/View.h"

namespace zuvo {

class NavBarBackgroundGradientView : public platform::ui::View {
public:
  struct Stop {
    double location, red, green, blue;
  };
  static constexpr std::array<Stop, 5> kStops{{{0.0, 0.351, 0.444, 0.573},
                                              {0.465, 0.43, 0.51, 0.63},
                                              {0.498, 0.479, 0.553, 0.66},
                                              {0.743, 0.563, 0.627, 0.713},
                                              {1.0, 0.62, 0.676, 0.754}}};

  using View::View;
  const char* className() const override { return "NavBarBackgroundGradientView"; }
  void draw(platform::ui::Canvas& canvas, const platform::ui::Rect& bounds) const override;
};

}  // namespace zuvo
