#pragma once
// The drawing layer of a view: corner radius, masking, border, extra sublayers drawn beneath the
// view's content (gradients), and the layer animations running on it. A view's own layer has the
// view's bounds; sublayers have frames in the view's coordinates.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace zuvo::platform::ui {

class Canvas;
class View;

class Layer : public std::enable_shared_from_this<Layer> {
public:
  Layer() = default;
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  static std::shared_ptr<Layer> create() { return std::make_shared<Layer>(); }

  // Only for sublayers; a view's own layer follows the view.
  Rect frame() const { return frame_; }
  void setFrame(const Rect& frame);

  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w);
  Color borderColor() const { return borderColor_; }
  void setBorderColor(const Color& c);
  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& c);
  double opacity() const { return opacity_; }
  void setOpacity(double o);
  bool isHidden() const { return hidden_; }
  void setHidden(bool h);

  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(std::shared_ptr<Layer> layer);
  void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
  void removeFromSuperlayer();
  Layer* superlayer() const { return superlayer_; }
  // The view whose layer this is (or whose layer holds this one), or nullptr.
  View* owningView() const;

  // Layer animations, by key. Adding under a key that is in use removes the old one first (its
  // delegate hears finished = false).
  void addAnimation(std::shared_ptr<BasicAnimation> animation, const std::string& key);
  std::shared_ptr<BasicAnimation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimation(const std::string& key);
  void removeAllAnimations();

  // What is drawn now: the model value as the running (or finished and kept) animations of the
  // key path change it at the clock's current time. "opacity" and "transform.rotation.z" (radians)
  // are drawn.
  double presentationOpacity() const;
  double presentationRotation() const;

  // Draws this sublayer (frame, background, content, its sublayers, border).
  void drawAsSublayer(Canvas& canvas) const;
  // Content of this layer within `bounds` (gradients draw here).
  virtual void drawContent(Canvas&, const Rect& /*bounds*/) const {}

private:
  friend class View;
  struct Running {
    std::shared_ptr<BasicAnimation> animation;
    std::uint64_t animatorId = 0;  // 0 once it has ended (kept when not removed on completion)
    double startTime = 0;          // monotonic clock
  };
  double presentationValue(std::string_view keyPath, double model) const;
  void animationEnded(const std::string& key, std::uint64_t animatorId, bool finished);
  void changed();

  Rect frame_;
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
  double borderWidth_ = 0;
  Color borderColor_ = Color::black();
  Color backgroundColor_ = Color::clear();
  double opacity_ = 1;
  bool hidden_ = false;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  Layer* superlayer_ = nullptr;
  View* view_ = nullptr;  // set for a view's own layer
  std::map<std::string, Running> animations_;
};

// A linear gradient between colours, from startPoint to endPoint given in unit coordinates of the
// layer's frame (top to bottom by default).
class GradientLayer : public Layer {
public:
  static std::shared_ptr<GradientLayer> create() { return std::make_shared<GradientLayer>(); }

  const std::vector<Color>& colors() const { return colors_; }
  void setColors(std::vector<Color> colors);
  // Locations 0..1 per colour; empty spreads the colours evenly.
  const std::vector<double>& locations() const { return locations_; }
  void setLocations(std::vector<double> locations);
  Point startPoint() const { return start_; }
  Point endPoint() const { return end_; }
  void setStartPoint(Point p);
  void setEndPoint(Point p);

  void drawContent(Canvas& canvas, const Rect& bounds) const override;

private:
  std::vector<Color> colors_;
  std::vector<double> locations_;
  Point start_{0.5, 0};
  Point end_{0.5, 1};
};

}  // namespace zuvo::platform::ui
