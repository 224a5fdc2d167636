// View and layer animations change the model at once and complete on the clock; switched off they
// complete at once; removed layer animations end unfinished; destroyed delegates are not called.

#include <gmock/gmock.h>

#include "platform/ui/ImageView.h"
#include "platform/ui/PngRenderer.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace zuvo::platform::ui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Notes how each animation ended, in order. Entries are added to and not cleared, so later checks
// in a test see the earlier endings too.
class StopRecorder : public AnimationDelegate {
public:
  std::vector<std::string> stops;
  void animationDidStop(BasicAnimation& a, bool finished) override {
    // The entry uses the key path and not the key given to addAnimation, so a spin added as
    // "in_transit_animation" is noted as "transform.rotation.z".
    stops.push_back(a.keyPath + (finished ? " finished" : " cut"));
  }
};

// A fade from opaque to clear whose end is kept (as the delivered mark's).
std::shared_ptr<BasicAnimation> keptFadeOut(double duration, TimingFunction timing) {
  auto fade = BasicAnimation::create("opacity");
  fade->fromValue = 1.0;
  fade->toValue = 0.0;
  fade->duration = duration;
  fade->timing = timing;
  fade->fillMode = FillMode::Forwards;
  fade->removedOnCompletion = false;
  return fade;
}

TEST_F(UiTest, ViewAnimationChangesTheModelAtOnceAndCompletesOnTheClock) {
  auto v = View::make(Rect(0, 0, 100, 100));
  window->addSubview(v);
  std::vector<bool> done;
  // Duration and stop handler belong to the block opened here, so they are set before the alpha
  // changes, and the block is committed after it.
  Animator::beginAnimations("fadeout");
  Animator::setAnimationDuration(5.0);
  Animator::setAnimationDidStop([&](bool finished) { done.push_back(finished); });
  v->setAlpha(0);
  Animator::commitAnimations();
  // The model already holds the final alpha while the animation is still listed as running.
  EXPECT_DOUBLE_EQ(v->alpha(), 0.0);
  ASSERT_EQ(Animator::running().size(), 1u);
  EXPECT_EQ(Animator::running()[0].name, "fadeout");
  EXPECT_DOUBLE_EQ(Animator::running()[0].duration, 5.0);
  // Two steps show that completion comes neither early nor late: 4.99 s leaves the list empty, and
  // the last 0.01 s reaches the full 5 s.
  advance(4.99);
  EXPECT_THAT(done, IsEmpty());
  advance(0.01);
  EXPECT_THAT(done, ElementsAre(true));
  EXPECT_THAT(Animator::running(), IsEmpty());

  View::animate(
      0.3, [&] { v->setFrame(Rect(0, 50, 100, 50)); }, [&](bool f) { done.push_back(f); });
  EXPECT_EQ(v->frame(), Rect(0, 50, 100, 50));
  advance(0.3);
  // The list still holds the first completion, so the second true is the one from the block form.
  EXPECT_THAT(done, ElementsAre(true, true));
}

TEST_F(UiTest, DrawingFollowsAnAnimatedChangeOverItsDurationAndTheTreeRedrawsMeanwhile) {
  window->setBackgroundColor(Color::whiteColor());
  auto v = View::make(Rect(0, 0, 20, 20));
  v->setBackgroundColor(Color::rgb(1, 0, 0));
  window->addSubview(v);
  auto red = [&](int x, int y) {
    std::uint32_t p = PngRenderer::render(*window).pixelAt(x, y);
    return ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 40;
  };
  bool done = false;
  View::animate(
      1.0, [&] { v->setFrame(Rect(200, 0, 20, 20)); }, [&](bool) { done = true; });
  EXPECT_EQ(v->frame().origin.x, 200) << "the model changes at once";
  EXPECT_TRUE(red(10, 10)) << "drawn where it started";
  std::uint64_t generation = View::changeGeneration();
  advance(0.5);
  EXPECT_NE(View::changeGeneration(), generation) << "nothing tells the window to redraw";
  EXPECT_TRUE(red(110, 10)) << "drawn halfway";
  EXPECT_FALSE(red(10, 10));
  EXPECT_FALSE(done);
  advance(0.5);
  EXPECT_TRUE(done);
  EXPECT_TRUE(red(210, 10));
  EXPECT_FALSE(RunLoop::main().nextTimerTime()) << "the drawing timer outlives the animation";

  // A change made without animation is drawn at once, even while an animation of it runs.
  Animator::beginAnimations("fadeout");
  Animator::setAnimationDuration(5.0);
  v->setAlpha(0);
  Animator::commitAnimations();
  advance(2.5);
  EXPECT_NEAR(v->presentationAlpha(), 0.5, 0.01);
  v->setAlpha(1);
  EXPECT_DOUBLE_EQ(v->presentationAlpha(), 1.0);
}

TEST_F(UiTest, WithAnimationsOffEverythingCompletesBeforeTheCallReturns) {
  // Animations stay off for as long as this object lives, which is the rest of the test.
  ScopedAnimationsDisabled off;
  auto v = View::make(Rect(0, 0, 10, 10));
  window->addSubview(v);
  bool viewDone = false;
  // The flag starts false and takes the value handed to the completion, so it turns true only if
  // the completion ran and reported finished. The clock is not moved in this test.
  View::animate(
      10, [&] { v->setAlpha(0.5); }, [&](bool f) { viewDone = f; });
  EXPECT_TRUE(viewDone);
  auto recorder = std::make_shared<StopRecorder>();
  auto spin = BasicAnimation::create("transform.rotation.z");
  spin->duration = 1;
  // Ten thousand turns would otherwise keep the animation going for 10000 s; with animations off
  // even this one ends inside addAnimation.
  spin->repeatCount = 10000;
  spin->delegate = recorder;
  v->layer().addAnimation(spin, "in_transit_animation");
  EXPECT_THAT(recorder->stops, ElementsAre("transform.rotation.z finished"));
  EXPECT_EQ(v->layer().animationForKey("in_transit_animation"), nullptr);
  EXPECT_THAT(Animator::running(), IsEmpty());
}

TEST_F(UiTest, LayerAnimationsEndOnTheClockOrUnfinishedWhenRemoved) {
  auto mark = std::make_shared<ImageView>(Rect(0, 0, 27, 27));
  window->addSubview(mark);
  auto recorder = std::make_shared<StopRecorder>();

  auto fade = keptFadeOut(3.0, TimingFunction::EaseOut);
  fade->delegate = recorder;
  mark->layer().addAnimation(fade, "delivered_animation");
  EXPECT_DOUBLE_EQ(mark->alpha(), 1.0) << "the model value is not changed by a layer animation";
  advance(2.9);
  EXPECT_THAT(recorder->stops, IsEmpty());
  advance(0.1);
  EXPECT_THAT(recorder->stops, ElementsAre("opacity finished"));
  EXPECT_EQ(mark->layer().animationForKey("delivered_animation"), fade) << "kept: not removed on completion";

  auto spin = BasicAnimation::create("transform.rotation.z");
  spin->toValue = -3.14159;
  spin->duration = 1.0;
  spin->cumulative = true;
  spin->repeatCount = 10000;
  spin->delegate = recorder;
  mark->layer().addAnimation(spin, "in_transit_animation");
  advance(100);
  EXPECT_EQ(recorder->stops.size(), 1u) << "ten thousand turns take ten thousand seconds";
  mark->layer().removeAllAnimations();
  EXPECT_THAT(recorder->stops, ElementsAre("opacity finished", "transform.rotation.z cut"));
  EXPECT_THAT(mark->layer().animationKeys(), IsEmpty());
  EXPECT_THAT(Animator::running(), IsEmpty());

  // Replacing an animation under the same key ends the old one unfinished.
  mark->layer().addAnimation(spin, "k");
  mark->layer().addAnimation(fade, "k");
  EXPECT_EQ(recorder->stops.back(), "transform.rotation.z cut");
}

TEST_F(UiTest, LayerAnimationsAreDrawnAsTheyRunAndTheirFillKeepsTheEnd) {
  window->setBackgroundColor(Color::whiteColor());
  auto pixel = [&](int x, int y) { return PngRenderer::render(*window).pixelAt(x, y); };
  auto green = [](std::uint32_t p) { return static_cast<int>((p >> 8) & 0xff); };

  // A linear fade of a red square over white: red, then pink halfway, then (kept) white.
  auto square = View::make(Rect(0, 40, 20, 20));
  square->setBackgroundColor(Color::rgb(1, 0, 0));
  window->addSubview(square);
  auto fade = keptFadeOut(2.0, TimingFunction::Linear);
  square->layer().addAnimation(fade, "fade");
  EXPECT_LT(green(pixel(10, 50)), 30);
  const std::uint64_t generation = View::changeGeneration();
  advance(1.0);
  EXPECT_NE(View::changeGeneration(), generation) << "nothing tells the window to redraw";
  EXPECT_NEAR(green(pixel(10, 50)), 128, 20) << "half faded";
  advance(1.0);
  EXPECT_GT(green(pixel(10, 50)), 245) << "the end is kept";
  EXPECT_DOUBLE_EQ(square->layer().opacity(), 1.0) << "the model value is not changed";
  square->layer().removeAnimation("fade");
  EXPECT_LT(green(pixel(10, 50)), 30) << "without the animation the model value is drawn";
  // Removed on completion, the model value is drawn after the end.
  auto flash = BasicAnimation::create("opacity");
  flash->toValue = 0.0;
  flash->duration = 1.0;
  square->layer().addAnimation(flash, "flash");
  advance(0.5);
  EXPECT_GT(green(pixel(10, 50)), 60);
  advance(0.5);
  EXPECT_LT(green(pixel(10, 50)), 30);

  // A bar turning half a turn a second, again and again, about its centre (120, 102).
  auto bar = View::make(Rect(100, 100, 40, 4));
  bar->setBackgroundColor(Color::black());
  window->addSubview(bar);
  auto dark = [&](int x, int y) { return green(pixel(x, y)) < 60; };
  auto spin = BasicAnimation::create("transform.rotation.z");
  spin->toValue = -3.14159265358979;
  spin->duration = 1.0;
  spin->cumulative = true;
  spin->repeatCount = 10000;
  bar->layer().addAnimation(spin, "turn");
  EXPECT_TRUE(dark(104, 102));
  EXPECT_FALSE(dark(120, 88));
  advance(0.5);
  EXPECT_FALSE(dark(104, 102)) << "a quarter turn: upright";
  EXPECT_TRUE(dark(120, 88));
  advance(0.5);
  EXPECT_TRUE(dark(104, 102)) << "half a turn: lying again";
  advance(0.5);
  EXPECT_TRUE(dark(120, 88)) << "the second cycle goes on from the first";
  EXPECT_FALSE(dark(104, 102));
  bar->layer().removeAllAnimations();
  EXPECT_TRUE(dark(104, 102));
  EXPECT_FALSE(RunLoop::main().nextTimerTime()) << "the drawing timer outlives the animations";
}

TEST_F(UiTest, DestroyedAnimationDelegateIsNotCalled) {
  auto v = View::make(Rect(0, 0, 10, 10));
  window->addSubview(v);
  auto recorder = std::make_shared<StopRecorder>();
  auto fade = BasicAnimation::create("opacity");
  fade->duration = 1;
  fade->delegate = recorder;
  v->layer().addAnimation(fade, "fade");
  std::weak_ptr<StopRecorder> watch = recorder;
  // The animation is left holding a delegate that no longer exists, and its end on the clock has
  // to pass without a call to it.
  recorder.reset();
  ASSERT_TRUE(watch.expired());
  advance(1);
  // removedOnCompletion was left at its default here, so the key is gone once the animation ends.
  EXPECT_EQ(v->layer().animationForKey("fade"), nullptr);
}

TEST_F(UiTest, FlipTransitionSwapsViewsAtOnceAndCompletesLater) {
  auto container = View::make(Rect(0, 20, 320, 200));
  auto front = View::make(Rect(0, 0, 320, 200));
  auto back = View::make(Rect(0, 0, 320, 200));
  container->addSubview(front);
  window->addSubview(container);
  bool done = false;
  // The new view has no superview beforehand; the transition puts it into the container that held
  // the old one. The swap happens during the call and only the completion waits for the 0.75 s.
  View::transition(*front, back, 0.75, ViewTransition::FlipFromRight, [&](bool) { done = true; });
  EXPECT_EQ(front->superview(), nullptr);
  EXPECT_EQ(back->superview(), container.get());
  EXPECT_FALSE(done);
  ASSERT_FALSE(Animator::history().empty());
  // The history names the transition, so a test can tell which one was asked for without looking
  // at the drawing.
  EXPECT_EQ(Animator::history().back().name, "flipFromRight");
  advance(0.75);
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
