/*
 * Keeps a tree of layers, paints it, and works out animated values at the moment of drawing.
 * addAnimation() records an animation under a key and starts an Animator timer; the timer's
 * completion comes back through animationEnded(), which updates the record and tells the delegate.
 * The model values are not touched by animations: presentationValue() applies the recorded ones to
 * them from the clock. Parents own their sublayers through shared pointers, and the raw pointer
 * back up must be cleared whenever that link ends.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {
namespace {

constexpr std::string_view kOpacity = "opacity";
constexpr std::string_view kRotation = "transform.rotation.z";

// Whether an animation of `path` changes the drawn `keyPath` ("transform.rotation" is the z turn).
bool animates(const std::string& path, std::string_view keyPath) {
  return path == keyPath || (keyPath == kRotation && path == "transform.rotation");
}

bool isDrawnKeyPath(const std::string& path) { return animates(path, kOpacity) || animates(path, kRotation); }

// Maps linear progress 0..1 to eased progress, with both ends fixed. At f = 0.25, EaseIn gives
// 0.0625, EaseOut 0.4375 and EaseInEaseOut about 0.156; Default is linear here.
double paced(TimingFunction timing, double f) {
  switch (timing) {
    case TimingFunction::EaseIn: return f * f;
    case TimingFunction::EaseOut: return 1 - (1 - f) * (1 - f);
    case TimingFunction::EaseInEaseOut: return f * f * (3 - 2 * f);
    case TimingFunction::Default:
    case TimingFunction::Linear: break;
  }
  return f;
}

// The value animation `a` gives at `elapsed` seconds after it was added, over the model value;
// `ended` when it has run its whole course.
double valueAt(const BasicAnimation& a, double model, double elapsed, bool ended) {
  // Missing ends are filled from the others or from the model. With just byValue = 0.5 over a
  // model of 1, the run goes from 1 to 1.5; with just toValue, it starts at the model.
  const double from = a.fromValue ? *a.fromValue : (a.toValue && a.byValue ? *a.toValue - *a.byValue : model);
  const double to = a.toValue ? *a.toValue : (a.byValue ? from + *a.byValue : model);
  const double cycle = a.duration * (a.autoreverses ? 2 : 1);
  const double cycles = a.repeatCount > 0 ? a.repeatCount : 1;
  double t = elapsed - a.beginDelay;
  if (!ended && t < 0) {
    return a.fillMode == FillMode::Backwards || a.fillMode == FillMode::Both ? from : model;
  }
  // Past its course, an animation without a forwards fill gives way to the model value. With one,
  // t is pinned to the end, whatever the clock says.
  if (ended || cycle <= 0 || t >= cycle * cycles) {
    if (a.fillMode != FillMode::Forwards && a.fillMode != FillMode::Both) return model;
    t = std::max(0.0, cycle * cycles);
  }
  // The cycle t falls in, and how far into it (the end of the last cycle counts as in it).
  double n = cycle > 0 ? std::floor(t / cycle) : 0;
  // With duration 1 and repeatCount 2, the end t = 2 gives n = 2, which would be a third cycle at
  // its start. Stepping back to n = 1 makes f = 1, the end of the second.
  if (n >= std::ceil(cycles) && n > 0) n -= 1;
  double f = a.duration > 0 ? (t - n * cycle) / a.duration : 1;
  // On the way back progress runs down: with duration 1, t = 1.25 gives f = 1.25 and then 0.75.
  if (a.autoreverses && f > 1) f = 2 - f;
  f = std::clamp(f, 0.0, 1.0);
  const double span = to - from;
  // A cumulative animation starts each cycle where the previous one ended, by adding one span per
  // completed cycle.
  return from + span * paced(a.timing, f) + (a.cumulative ? span * n : 0);
}

}  // namespace

Layer::~Layer() {
  // Sublayers may be held elsewhere and outlive this layer, so their pointer to it must not
  // dangle.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
  // Running animations end silently: the layer is gone, so nobody is told about them.
  auto running = std::move(animations_);
  for (auto& [key, r] : running) {
    if (r.animatorId) {
      r.animation->delegate.reset();
      Animator::end(r.animatorId, false);
    }
  }
}

// The notice goes to View as a whole and names no layer, so it also works for a layer that is in
// no view.
void Layer::changed() { View::markChanged(); }

void Layer::setFrame(const Rect& frame) {
  frame_ = frame;
  changed();
}
void Layer::setCornerRadius(double r) {
  cornerRadius_ = std::max(0.0, r);
  changed();
}
void Layer::setMasksToBounds(bool m) {
  masksToBounds_ = m;
  changed();
}
void Layer::setBorderWidth(double w) {
  borderWidth_ = std::max(0.0, w);
  changed();
}
void Layer::setBorderColor(const Color& c) {
  borderColor_ = c;
  changed();
}
void Layer::setBackgroundColor(const Color& c) {
  backgroundColor_ = c;
  changed();
}
void Layer::setOpacity(double o) {
  opacity_ = std::clamp(o, 0.0, 1.0);
  changed();
}
void Layer::setHidden(bool h) {
  hidden_ = h;
  changed();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
  if (!layer || layer.get() == this) return;
  auto keep = layer;
  layer->removeFromSuperlayer();
  // The index is clamped after the removal, because moving a layer within the same parent shortens
  // the list. Moving A to index 3 in A, B, C leaves two entries, so it goes in at 2, the end.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
  layer->superlayer_ = this;
  changed();
}

void Layer::removeFromSuperlayer() {
  if (!superlayer_) return;
  auto& list = superlayer_->sublayers_;
  // The parent's list may hold the last reference; without this one, the erase could destroy the
  // layer before its own fields are written below.
  auto keep = shared_from_this();
  list.erase(std::remove_if(list.begin(), list.end(), [&](auto& l) { return l.get() == this; }), list.end());
  superlayer_ = nullptr;
  changed();
}

View* Layer::owningView() const {
  const Layer* l = this;
  while (l) {
    if (l->view_) return l->view_;
    l = l->superlayer_;
  }
  return nullptr;
}

void Layer::addAnimation(std::shared_ptr<BasicAnimation> animation, const std::string& key) {
  if (!animation) return;
  removeAnimation(key);
  // Recorded before the delegate is told, so the delegate already finds the animation under its
  // key.
  animations_[key] = Running{animation, 0, currentClock().monotonic()};
  if (auto d = animation->delegate.lock()) d->animationDidStart(*animation);
  std::weak_ptr<Layer> weak = weak_from_this();
  // A layer not held by a shared pointer cannot be reached from the timer; it still records and
  // ends the animation when it is destroyed.
  auto idBox = std::make_shared<std::uint64_t>(0);
  std::uint64_t id = Animator::start(
      AnimationRecord::Kind::Layer, key, animation->keyPath, animation->totalDuration(),
      [weak, key, idBox](bool finished) {
        if (auto self = weak.lock()) self->animationEnded(key, *idBox, finished);
      },
      isDrawnKeyPath(animation->keyPath));
  *idBox = id;
  // Looked up again, since the delegate or the completion may have removed or replaced the entry.
  // The id is stored only if this same animation is still there.
  auto it = animations_.find(key);
  if (id != 0 && it != animations_.end() && it->second.animation == animation) it->second.animatorId = id;
}

void Layer::animationEnded(const std::string& key, std::uint64_t animatorId, bool finished) {
  auto it = animations_.find(key);
  if (it == animations_.end()) return;
  // A late completion of a replaced animation must not end the new one under the same key.
  if (animatorId != 0 && it->second.animatorId != animatorId) return;
  auto animation = it->second.animation;
  // An interrupted animation is dropped even if it asked to stay; one that finished may be kept
  // for its fill.
  if (!finished || animation->removedOnCompletion) {
    animations_.erase(it);
  } else {
    it->second.animatorId = 0;  // stays, finished, until removed
  }
  // Told last, when the map is up to date, so the delegate can add another animation under the
  // same key.
  if (auto d = animation->delegate.lock()) d->animationDidStop(*animation, finished);
}

double Layer::presentationValue(std::string_view keyPath, double model) const {
  if (animations_.empty()) return model;
  const double now = currentClock().monotonic();
  double value = model;
  // Animations of the same property stack in key order, not in the order added: each takes the
  // previous result as its model. Over 0.5, a running one with just byValue = 0.2 heads for 0.7.
  for (const auto& [key, r] : animations_) {
    if (animates(r.animation->keyPath, keyPath))
      value = valueAt(*r.animation, value, now - r.startTime, r.animatorId == 0);
  }
  return value;
}

// Clamped again, as byValue or cumulative cycles can carry the result outside 0..1.
double Layer::presentationOpacity() const { return std::clamp(presentationValue(kOpacity, opacity_), 0.0, 1.0); }

// A layer stores no rotation of its own, so the model is 0 and any turn comes from animations.
double Layer::presentationRotation() const { return presentationValue(kRotation, 0); }

std::shared_ptr<BasicAnimation> Layer::animationForKey(const std::string& key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (auto& [k, r] : animations_) keys.push_back(k);
  return keys;
}

void Layer::removeAnimation(const std::string& key) {
  auto it = animations_.find(key);
  if (it == animations_.end()) return;
  // A copy, because ending the timer can erase the entry through animationEnded() and leave the
  // iterator invalid.
  Running r = it->second;
  if (r.animatorId) {
    Animator::end(r.animatorId, false);  // its completion erases the entry and tells the delegate
  } else {
    animations_.erase(it);
  }
}

void Layer::removeAllAnimations() {
  // Walks a copy of the keys, since each removal changes the map.
  for (auto& key : animationKeys()) removeAnimation(key);
}

void Layer::drawAsSublayer(Canvas& canvas) const {
  const double opacity = presentationOpacity();
  if (hidden_ || opacity <= 0.01) return;
  canvas.save();
  canvas.translate(frame_.x(), frame_.y());
  if (const double turn = presentationRotation(); turn != 0) canvas.rotateAboutCentre(frame_.size, turn);
  // A translucent layer is drawn as a group and faded once as a whole, so overlapping parts do not
  // show through each other. From 0.999 up the group is skipped.
  bool group = opacity < 0.999;
  if (group) canvas.beginGroup();
  Rect local(0, 0, frame_.width(), frame_.height());
  if (masksToBounds_) canvas.clipRoundedRect(local, cornerRadius_);
  canvas.fillRoundedRect(local, cornerRadius_, backgroundColor_);
  drawContent(canvas, local);
  for (auto& s : sublayers_) s->drawAsSublayer(canvas);
  // Drawn after the sublayers, so the border lies over them.
  if (borderWidth_ > 0) canvas.strokeRoundedRect(local, cornerRadius_, borderWidth_, borderColor_);
  if (group) canvas.endGroup(opacity);
  canvas.restore();
}

void GradientLayer::setColors(std::vector<Color> colors) {
  colors_ = std::move(colors);
  // Calls View directly because changed() is private to Layer.
  View::markChanged();
}
void GradientLayer::setLocations(std::vector<double> locations) {
  locations_ = std::move(locations);
  View::markChanged();
}
void GradientLayer::setStartPoint(Point p) {
  start_ = p;
  View::markChanged();
}
void GradientLayer::setEndPoint(Point p) {
  end_ = p;
  View::markChanged();
}

void GradientLayer::drawContent(Canvas& canvas, const Rect& bounds) const {
  if (colors_.empty()) return;
  std::vector<GradientStop> stops;
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    // A colour without a location gets its even position: three colours with locations {0.2} stop
    // at 0.2, 0.5 and 1. A single colour is handled apart, to avoid dividing by zero.
    double loc = i < locations_.size() ? locations_[i]
                                       : (colors_.size() == 1 ? 0.0 : static_cast<double>(i) / (colors_.size() - 1));
    stops.push_back({loc, colors_[i]});
  }
  // Scales unit points to the bounds: in a 100 by 40 layer the default run goes from (50, 0) to
  // (50, 40).
  Point s{bounds.x() + start_.x * bounds.width(), bounds.y() + start_.y * bounds.height()};
  Point e{bounds.x() + end_.x * bounds.width(), bounds.y() + end_.y * bounds.height()};
  canvas.fillLinearGradient(bounds, cornerRadius(), stops, s, e);
}

}  // namespace zuvo::platform::ui
