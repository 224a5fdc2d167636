#pragma once
// View animations, layer animations and transitions. The model value always changes at once, so code
// that reads a property after animating it sees the new value; drawing follows the animation: a view's
// alpha and frame changed inside an animation are drawn moving from their old to their new value over
// the animation's duration (after its delay), on the clock, and so are a layer animation's opacity and
// turn. The animation ends on a one-shot timer on the main run loop (so the manual clock of a test
// drives it) and its completion runs then; while a drawn change runs, a frame timer marks the tree
// changed so the window and snapshots redraw. With animations switched off globally every animation
// completes at once, synchronously, before the call that started it returns.
//
// Main thread only, like the rest of the toolkit.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zuvo::platform::ui {

struct AnimationRecord {
  enum class Kind { View, Layer, Transition };
  std::uint64_t id = 0;
  Kind kind = Kind::View;
  std::string name;  // the animation's name, the layer animation's key, or the transition's kind
  std::string keyPath;
  double duration = 0;
  double startTime = 0;   // monotonic clock
  bool finished = false;  // ended by reaching its end (false: cut short)
};

class Animator {
public:
  using Completion = std::function<void(bool finished)>;

  static bool animationsEnabled();
  static void setAnimationsEnabled(bool enabled);

  // Applies `changes` at once and records an animation of `duration` (after `delay`) that calls
  // `completion` when it ends.
  static void animate(double duration, const std::function<void()>& changes, Completion completion = {},
                      double delay = 0, std::string name = {});

  // The begin / commit form: changes made between the two belong to the named animation.
  static void beginAnimations(std::string name);
  static void setAnimationDuration(double seconds);
  static void setAnimationDelay(double seconds);
  static void setAnimationDidStop(Completion completion);
  static void commitAnimations();

  // Starts a recorded animation that ends after `duration` and then calls `onEnd`. Returns its id
  // (0 when it completed at once). A `drawn` one keeps the frame timer going while it runs.
  static std::uint64_t start(AnimationRecord::Kind kind, std::string name, std::string keyPath, double duration,
                             Completion onEnd, bool drawn = false);
  // Ends a running animation now, with `finished` as given. Unknown ids are ignored.
  static void end(std::uint64_t id, bool finished);
  // Ends every running animation now (finished = true), in start order.
  static void finishAll();

  static std::vector<AnimationRecord> running();

  // For views: while changes of an animation block are being made, the id the block's animation
  // will have (0 outside a block). A view that changes a drawn property then keeps the old value
  // with this id and calls noteDrawnChange().
  static std::uint64_t capturingId();
  static void noteDrawnChange();
  // How far the drawn change of animation `id` has come, 0..1 (eased); 1 when it is not running.
  static double progress(std::uint64_t id);
  // Drawing frames per second while a drawn change runs.
  static constexpr double kFramesPerSecond = 30;
  // The latest animations started (running or not), oldest first; at most 200 are kept.
  static std::vector<AnimationRecord> history();
  static void clearHistory();
};

// Switches animations off for its scope and restores the previous setting.
class ScopedAnimationsDisabled {
public:
  ScopedAnimationsDisabled();
  ~ScopedAnimationsDisabled();
  ScopedAnimationsDisabled(const ScopedAnimationsDisabled&) = delete;
  ScopedAnimationsDisabled& operator=(const ScopedAnimationsDisabled&) = delete;

private:
  bool previous_;
};

}  // namespace zuvo::platform::ui
