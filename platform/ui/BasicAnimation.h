#pragma once
// A layer animation of one numeric key path ("opacity", "transform.rotation.z", ...). The toolkit
// records it and completes it on the clock; the layer's model value is not changed by it. Opacity and
// the turn about the z axis are drawn as they run (Layer::presentationOpacity / presentationRotation).

#include <memory>
#include <optional>
#include <string>

namespace zuvo::platform::ui {

class BasicAnimation;

class AnimationDelegate {
public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(BasicAnimation&) {}
  // `finished` is false when the animation was removed before its end.
  virtual void animationDidStop(BasicAnimation&, bool finished) = 0;
};

enum class FillMode { Removed, Forwards, Backwards, Both };
enum class TimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };

class BasicAnimation {
public:
  explicit BasicAnimation(std::string keyPath) : keyPath(std::move(keyPath)) {}
  static std::shared_ptr<BasicAnimation> create(std::string keyPath) {
    return std::make_shared<BasicAnimation>(std::move(keyPath));
  }

  std::string keyPath;
  std::optional<double> fromValue;
  std::optional<double> toValue;
  std::optional<double> byValue;
  double duration = 0.25;
  double beginDelay = 0;
  double repeatCount = 0;  // 0 plays once
  bool cumulative = false;
  bool autoreverses = false;
  FillMode fillMode = FillMode::Removed;
  bool removedOnCompletion = true;
  TimingFunction timing = TimingFunction::Default;
  std::weak_ptr<AnimationDelegate> delegate;  // weak: a destroyed delegate is not called

  // Total time from adding to the end.
  double totalDuration() const {
    double once = duration * (autoreverses ? 2 : 1);
    return beginDelay + once * (repeatCount > 0 ? repeatCount : 1);
  }
};

}  // namespace zuvo::platform::ui
