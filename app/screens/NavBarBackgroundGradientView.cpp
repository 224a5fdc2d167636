#include "app/screens/NavBarBackgroundGradientView.h"

#include <cmath>
#include <vector>

#include "platform/ui/Canvas.h"

namespace zuvo {

using namespace platform::ui;

void NavBarBackgroundGradientView::draw(Canvas& canvas, const Rect& bounds) const {
  const Rect whole(std::round(bounds.origin.x), std::round(bounds.origin.y), std::round(bounds.size.width),
                   std::round(bounds.size.height));
  std::vector<GradientStop> stops;
  for (const auto& s : kStops) stops.push_back({s.location, Color::rgb(s.red, s.green, s.blue)});
  // Along a vertical line 100 points from the left edge, bottom (0) to top (1).
  canvas.fillLinearGradient(whole, 0, stops, Point{whole.origin.x + 100, whole.maxY()}, Point{whole.origin.x + 100, whole.origin.y});
}

}  // namespace zuvo
