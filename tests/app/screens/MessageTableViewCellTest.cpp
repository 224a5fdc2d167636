/*
 * Loads the message cell from its interface, gives it text, video, photo and voice messages, and
 * checks where its tagged subviews land and what pixels it draws. Layout is checked against
 * numbers, while drawing is checked by rendering the cell more than once and comparing the
 * pictures. The fixture puts a manual clock in place, so fades and turns move only when a test
 * advances it. The balloon pictures themselves are scanned for stray marks, and a last test covers
 * the fitting scale of the full-screen image viewer.
 */
#include "app/screens/MessageTableViewCell.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/screens/ChatImageViewController.h"
#include "chat/ChatMediaMessage.h"
#include "platform/base/Clock.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/TextMeasure.h"
#include "tests/support/RunLoopPump.h"

namespace zuvo {
namespace {

using namespace platform::ui;

// Adds nothing to the interface owner; it only gives the cell loader an object to load for.
class Owner : public InterfaceOwner {};

class MessageTableViewCellTest : public ::testing::Test {
protected:
  // The animation switch and the running animations are reached through static calls, so they
  // outlast one test. Each test therefore turns animations on and finishes those it leaves behind.
  MessageTableViewCellTest() { Animator::setAnimationsEnabled(true); }
  ~MessageTableViewCellTest() override { Animator::finishAll(); }
  std::shared_ptr<MessageTableViewCell> cell() {
    auto c = MessageTableViewCell::loadFromInterface(*owner);
    // A fatal assertion can't be used in a function that returns a value, so a failed load is only
    // recorded here and the caller still gets the null pointer.
    EXPECT_TRUE(c);
    return c;
  }
  static std::shared_ptr<ChatMediaMessage> text(const std::string& body, bool outgoing,
                                                ChatMessageStatus status = ChatMessageStatus::New) {
    auto m = ChatMediaMessage::initWithMessage(body, outgoing);
    m->setStatus(status);
    return m;
  }
  // Has to be in place before manual() is called, since the cast there holds only while the
  // current clock is a manual one.
  platform::ScopedManualClock clock;
  platform::ManualClock& manual() { return static_cast<platform::ManualClock&>(platform::currentClock()); }
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

TEST_F(MessageTableViewCellTest, LayoutOfEachKindSideAndName) {
  const Image thumb = Image::solid(64, 64, Color::rgb(0, 0, 1));
  const Size oneLine = MessageTableViewCell::sizeOfCellLabelForText("hello");
  // One word of 400 letters has no space to break at, so this also makes the wrapping split inside
  // a word.
  const Size longText = MessageTableViewCell::sizeOfCellLabelForText(std::string(400, 'w'));
  ASSERT_GT(oneLine.width, 0);
  EXPECT_LE(longText.width, 240) << "wrapped at the text width";
  EXPECT_GT(longText.width, 200);
  EXPECT_GT(longText.height, 3 * oneLine.height);

  // Between them the media messages cover a thumbnail that sets the content size, a missing
  // thumbnail that leaves it at zero, and a voice note with a fixed 35 by 35 icon.
  auto video = ChatMediaMessage::initWithImageOrVideo(platform::Bytes{1, 2, 3}, thumb, 4, false);
  auto photoWithout = ChatMediaMessage::initWithImageOrVideo(Image(10, 10), std::nullopt, 0, true);
  auto voice = ChatMediaMessage::initWithAudio(platform::Bytes(29, 1), 1, false);
  voice->setUnheardAudio(true);
  struct Case {
    const char* name;
    std::shared_ptr<ChatMediaMessage> message;
    std::optional<std::string> from;
    Size content;
    // Content height plus 43, or plus 64 with a name. Without a name the content starts at 27, so
    // the balloon runs from 21 to height + 37 and leaves 6 points below it. A name moves
    // everything down by 21.
    double rowHeight;
    int contentTag;
  };
  const Case cases[] = {
      {"outgoing text", text("hello", true), std::nullopt, oneLine, oneLine.height + 43,
       MessageTableViewCell::kTextTag},
      {"incoming text with a name", text("hello", false), std::string("Ann Lee"), oneLine, oneLine.height + 64,
       MessageTableViewCell::kTextTag},
      {"incoming text, empty name", text("hello", false), std::string(), oneLine, oneLine.height + 43,
       MessageTableViewCell::kTextTag},
      {"long text", text(std::string(400, 'w'), true), std::nullopt, longText, longText.height + 43,
       MessageTableViewCell::kTextTag},
      {"video", video, std::nullopt, {64, 64}, 64 + 43, MessageTableViewCell::kContentImageTag},
      {"photo without thumbnail", photoWithout, std::nullopt, {0, 0}, 43, MessageTableViewCell::kContentImageTag},
      {"voice note", voice, std::nullopt, {35, 35}, 35 + 43, MessageTableViewCell::kContentImageTag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bubble = cell();
    bubble->setMessage(*c.message, c.from);
    // An empty name counts as no name: the label stays hidden and the row gets no extra height.
    const bool named = c.from && !c.from->empty();
    EXPECT_EQ(MessageTableViewCell::sizeOfCellForMessage(*c.message, named).height, c.rowHeight);
    const Rect content = bubble->tagged(c.contentTag)->frame();
    const Rect balloon = bubble->tagged(MessageTableViewCell::kBalloonTag)->frame();
    EXPECT_EQ(content.size, c.content);
    EXPECT_EQ(content.origin.y, named ? 48 : 27);
    if (c.message->isOutgoing()) {
      // Outgoing content ends at 296 whatever its width. The balloon starts 9 points before it and
      // is 24 wider, so it ends at 296 + 15 = 311, 9 points short of the 320-point cell.
      EXPECT_EQ(content.origin.x + content.size.width, 296);
      EXPECT_EQ(balloon.origin.x, content.origin.x - 9);
    } else {
      EXPECT_EQ(content.origin.x, 24);
      // The wide side of the balloon is now on the left: 24 - 15 = 9, the same margin that
      // outgoing balloons keep on the right.
      EXPECT_EQ(balloon.origin.x, content.origin.x - 15);
    }
    EXPECT_EQ(balloon.size, (Size{c.content.width + 24, c.content.height + 16}));
    EXPECT_EQ(balloon.origin.y, content.origin.y - 6);
    EXPECT_EQ(bubble->tagged(MessageTableViewCell::kNameTag)->isHidden(), !named);
    const View* mark = bubble->tagged(MessageTableViewCell::kVideoMarkTag);
    EXPECT_EQ(mark->isHidden(), c.message->type() != ChatMessageType::Video);
    if (!mark->isHidden()) {
      EXPECT_EQ(mark->center(), content.center());
    }
    // The bubble draws the same picture every time.
    bubble->setFrame(Rect(0, 0, 320, std::max(44.0, c.rowHeight)));
    const Image first = PngRenderer::render(*bubble);
    const Image second = PngRenderer::render(*bubble);
    EXPECT_EQ(first.size(), (Size{320, std::max(44.0, c.rowHeight)}));
    // Compares stride times height bytes, which is the whole buffer, so any padding at the row
    // ends has to match too.
    EXPECT_EQ(0, std::memcmp(first.pixels(), second.pixels(), static_cast<size_t>(first.stride()) * first.height()));
  }
  // A fresh cell, as the ones in the loop are gone by now. It checks that the unheard flag picks
  // the icon, which the size checks above can't tell.
  auto voiceBubble = cell();
  voiceBubble->setMessage(*voice, std::nullopt);
  EXPECT_EQ(
      dynamic_cast<ImageView*>(voiceBubble->tagged(MessageTableViewCell::kContentImageTag))->image()->sourceName(),
      Image::named("im_audio_unheard.png")->sourceName());
}

// Pixels of `area` that differ between two pictures of the same size.
int differingPixels(const Image& a, const Image& b, const Rect& area) {
  int n = 0;
  // The area is cut to the bounds of the first picture, and fractional edges are truncated: an
  // area from 27.5 to 48.5 covers rows 27 to 47.
  for (int y = std::max(0, static_cast<int>(area.y())); y < std::min(a.height(), static_cast<int>(area.maxY())); ++y) {
    for (int x = std::max(0, static_cast<int>(area.x())); x < std::min(a.width(), static_cast<int>(area.maxX())); ++x) {
      if (a.pixelAt(x, y) != b.pixelAt(x, y)) ++n;
    }
  }
  return n;
}

TEST_F(MessageTableViewCellTest, AWrappedMessageDrawsItsLastLine) {
  const Font font = Font::system(MessageTableViewCell::kFontSize);
  struct Case {
    int lines;
    std::string body;
  };
  const Case cases[] = {
      {2, "Meet me at the north entrance of the station, by the clock"},
      {3, "Meet me at the north entrance of the station, by the clock, after the train comes in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Guards the premise: if the font measured differently and the body took another number of
    // lines, the strip computed below would not be the last line.
    ASSERT_EQ(TextMeasure::lineCount(c.body, font, MessageTableViewCell::kTextWidth), c.lines);
    for (bool outgoing : {true, false}) {
      auto message = text(c.body, outgoing);
      auto bubble = cell();
      bubble->setMessage(*message, std::nullopt);
      bubble->setFrame(Rect(0, 0, 320, MessageTableViewCell::sizeOfCellForMessage(*message, false).height));
      View* label = bubble->tagged(MessageTableViewCell::kTextTag);
      const Image drawn = PngRenderer::render(*bubble);
      // Hiding only the label leaves balloon and background as they were, so the pixels that
      // differ between the two pictures come from the text.
      label->setHidden(true);
      const Image without = PngRenderer::render(*bubble);
      // The pictures are in the cell's coordinates, so the label's bounds are converted to them
      // first.
      const Rect f = label->convertRectTo(label->bounds(), bubble.get());
      const double lineHeight = f.height() / c.lines;
      // The bottom strip, one line high. A label 60 high with three lines gives a strip of 20 that
      // starts 40 below its top.
      const Rect lastLine(f.x(), f.maxY() - lineHeight, f.width(), lineHeight);
      EXPECT_GT(differingPixels(drawn, without, lastLine), 40) << "the last line is not drawn";
    }
  }
}

TEST_F(MessageTableViewCellTest, BalloonPicturesAreCleanInside) {
  // The fill is a top-to-bottom gradient: inside the shape (two pixels from any pixel that is not
  // fully opaque) every pixel of a row has the same colour; a line drawn into the picture breaks it.
  for (const char* name : {"balloon-right.png", "balloon-left.png"}) {
    SCOPED_TRACE(name);
    auto picture = Image::named(name);
    ASSERT_TRUE(picture);
    const Image& p = *picture;
    // Positions outside the picture count as not opaque, so pixels within two of the edge are
    // never taken as inside. The top byte of a pixel is its alpha.
    auto opaque = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < p.width() && y < p.height() && (p.pixelAt(x, y) >> 24) == 0xff;
    };
    int inside = 0;
    for (int y = 0; y < p.height(); ++y) {
      // Starts empty on each row, because the gradient may change the colour from one row to the
      // next.
      std::optional<std::uint32_t> rowColour;
      for (int x = 0; x < p.width(); ++x) {
        // Looks at the 5 by 5 square around the pixel and stops at the first one that isn't fully
        // opaque.
        bool deep = true;
        for (int dy = -2; dy <= 2 && deep; ++dy) {
          for (int dx = -2; dx <= 2 && deep; ++dx) deep = opaque(x + dx, y + dy);
        }
        if (!deep) continue;
        ++inside;
        const std::uint32_t c = p.pixelAt(x, y);
        // The first inside pixel of a row sets the colour that the rest of the row is held to.
        if (!rowColour) rowColour = c;
        // Compares the three colour channels one by one and allows a difference of 1 for rounding.
        // Alpha needs no check, as inside pixels are fully opaque.
        for (int shift : {0, 8, 16}) {
          const int a = static_cast<int>((c >> shift) & 0xff), b = static_cast<int>((*rowColour >> shift) & 0xff);
          EXPECT_LE(std::abs(a - b), 1) << "at " << x << "," << y;
        }
      }
    }
    // Without this a picture with no inside pixels would pass, since nothing in it would have been
    // compared.
    EXPECT_GT(inside, 200);
  }
}

TEST_F(MessageTableViewCellTest, DeliveryMarksTurnStandBesideTheBalloonAndFade) {
  auto bubble = cell();
  bubble->setMessage(*text("on its way", true, ChatMessageStatus::InTransit), std::nullopt);
  View* turning = bubble->tagged(MessageTableViewCell::kInTransitTag);
  const Rect balloon = bubble->tagged(MessageTableViewCell::kBalloonTag)->frame();
  ASSERT_FALSE(turning->isHidden());
  // The mark's right edge stands 6 points left of the balloon.
  EXPECT_EQ(turning->frame().origin.x, balloon.origin.x - 6 - turning->frame().size.width);
  // Half the height is rounded down, so a mark 27 high starts 13 above the balloon's centre, not
  // 13.5.
  EXPECT_EQ(turning->frame().origin.y, balloon.center().y - std::floor(turning->frame().size.height / 2));
  auto spin = turning->layer().animationForKey(MessageTableViewCell::kInTransitAnimationKey);
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->keyPath, "transform.rotation.z");
  // Starting again while the mark already turns has to keep the running animation; a new one would
  // make the mark jump back to its first angle.
  bubble->startInTransitAnimation();
  EXPECT_EQ(turning->layer().animationForKey(MessageTableViewCell::kInTransitAnimationKey), spin) << "goes on";

  // The unknown mark takes the place of the turning one, which must lose its animation as well as
  // be hidden.
  bubble->setDeliveryStatusUnknown(true);
  EXPECT_TRUE(turning->isHidden());
  EXPECT_TRUE(turning->layer().animationKeys().empty());
  View* unknown = bubble->tagged(MessageTableViewCell::kUnconfirmedTag);
  EXPECT_FALSE(unknown->isHidden());
  EXPECT_EQ(unknown->frame().origin.x, balloon.origin.x - 6 - unknown->frame().size.width);

  bubble->showDeliveredAnimation();
  View* tick = bubble->tagged(MessageTableViewCell::kDeliveredTag);
  EXPECT_TRUE(unknown->isHidden());
  EXPECT_FALSE(tick->isHidden());
  EXPECT_EQ(tick->frame().origin.x, balloon.origin.x - 6 - 27);
  // The two steps straddle the end of the fade: at 2.9 seconds the tick is still shown, at 3.1 it
  // is hidden.
  zuvo::testing::advanceAndRun(manual(), 2.9);
  EXPECT_FALSE(tick->isHidden());
  zuvo::testing::advanceAndRun(manual(), 0.2);
  EXPECT_TRUE(tick->isHidden()) << "hidden when the 3-second fade ends";

  // Incoming marks stand right of the balloon.
  auto incoming = cell();
  incoming->setMessage(*text("hi", false), std::nullopt);
  const Rect left = incoming->tagged(MessageTableViewCell::kBalloonTag)->frame();
  EXPECT_EQ(incoming->positionForStatusViewWithWidth(14, 14).x, left.origin.x + left.size.width + 6);
}

TEST_F(MessageTableViewCellTest, TheInTransitMarkIsDrawnTurningAndTheTickFading) {
  auto bubble = cell();
  // On white, empty places add no ink, so the sums below measure the marks and whatever else is
  // drawn there.
  bubble->setBackgroundColor(Color::whiteColor());
  // Ink (darkness summed) inside a mark's frame, and whether two drawings of it differ there.
  auto ink = [&](const Image& shot, const Rect& r) {
    long sum = 0;
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
      for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
        const std::uint32_t p = shot.pixelAt(x, y);
        // White adds 0 and black adds 765, so a larger sum means a darker area.
        sum += 255 * 3 - static_cast<long>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff));
      }
    }
    return sum;
  };
  auto differs = [](const Image& a, const Image& b, const Rect& r) {
    int n = 0;
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
      for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x)
        n += a.pixelAt(x, y) != b.pixelAt(x, y);
    }
    return n;
  };
  bubble->setMessage(*text("on its way", true, ChatMessageStatus::InTransit), std::nullopt);
  const Rect turning = bubble->tagged(MessageTableViewCell::kInTransitTag)->frame();
  const Image start = PngRenderer::render(*bubble);
  ASSERT_GT(ink(start, turning), 0);
  // One turn takes two seconds, so half a second is a quarter turn. The further 1.5 seconds below
  // complete it, and the picture must then equal the first one exactly.
  zuvo::testing::advanceAndRun(manual(), 0.5);
  const Image quarter = PngRenderer::render(*bubble);
  EXPECT_GT(differs(start, quarter, turning), 10) << "the mark is drawn turned a quarter";
  zuvo::testing::advanceAndRun(manual(), 1.5);
  EXPECT_EQ(differs(start, PngRenderer::render(*bubble), turning), 0) << "a whole turn after two seconds";

  bubble->showDeliveredAnimation();
  const Rect tick = bubble->tagged(MessageTableViewCell::kDeliveredTag)->frame();
  // The same place in a cell that shows no mark.
  auto plain = cell();
  plain->setBackgroundColor(Color::whiteColor());
  plain->setMessage(*text("on its way", true), std::nullopt);
  const long none = ink(PngRenderer::render(*plain), tick);
  const long full = ink(PngRenderer::render(*bubble), tick) - none;
  ASSERT_GT(full, 0);
  // Halfway through the three-second fade. An even fade would leave about half the ink, and the
  // limit of two thirds gives some room. The next step goes to 3.1 seconds, just past the end.
  zuvo::testing::advanceAndRun(manual(), 1.5);
  const long fading = ink(PngRenderer::render(*bubble), tick) - none;
  EXPECT_LT(fading, full * 2 / 3) << "fainter halfway through the fade";
  EXPECT_GT(fading, 0);
  zuvo::testing::advanceAndRun(manual(), 1.6);
  EXPECT_EQ(ink(PngRenderer::render(*bubble), tick), none) << "gone at the end";
}

TEST_F(MessageTableViewCellTest, ReuseClearsTheProgressBarAndTheTickWithItsAnimation) {
  auto bubble = cell();
  auto voice = ChatMediaMessage::initWithAudio(platform::Bytes(29, 1), 3, true);
  bubble->setMessage(*voice, std::nullopt);
  bubble->setAudioPlaying(true);
  bubble->updateAudioCountdownProgress(0.5f);
  View* bar = bubble->tagged(MessageTableViewCell::kProgressTag);
  const Rect icon = bubble->tagged(MessageTableViewCell::kContentImageTag)->frame();
  EXPECT_FALSE(bar->isHidden());
  // The bar lies inside the icon, 2 points from its left, right and bottom edges: on the 35-point
  // icon it is 31 wide.
  EXPECT_EQ(bar->frame().origin.x, icon.origin.x + 2);
  EXPECT_EQ(bar->frame().size.width, icon.size.width - 4);
  EXPECT_EQ(bar->frame().origin.y + bar->frame().size.height, icon.origin.y + icon.size.height - 2);
  bubble->showDeliveredAnimation();
  View* tick = bubble->tagged(MessageTableViewCell::kDeliveredTag);
  // Makes sure the fade is really running, or the check after the reuse would prove nothing.
  ASSERT_TRUE(tick->layer().animationForKey(MessageTableViewCell::kDeliveredAnimationKey));

  bubble->prepareForReuse();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(tick->isHidden());
  EXPECT_FALSE(tick->layer().animationForKey(MessageTableViewCell::kDeliveredAnimationKey));
  // Reuse also puts back the starting sizes of label and image, so the size of the last message
  // doesn't carry over to the next.
  EXPECT_EQ(bubble->tagged(MessageTableViewCell::kTextTag)->bounds().size, (Size{240, 21}));
  EXPECT_EQ(bubble->tagged(MessageTableViewCell::kContentImageTag)->bounds().size, (Size{35, 35}));
  // Setting a new message must not bring back the tick or the bar of the previous one.
  bubble->setMessage(*text("next", true), std::nullopt);
  EXPECT_TRUE(tick->isHidden());
  EXPECT_TRUE(bar->isHidden());
}

// The scale is the smallest of 1, view width / image width and view height / image height. For 400
// by 399 in 320 by 200 the ratios are 0.8 and about 0.501, so the height decides although the
// image is wider than tall.
TEST(ChatImageViewControllerTest, ScaleIsNeverAboveOneNorWiderOrTallerThanTheView) {
  struct Case {
    Size image;
    Size view;
    double scale;
  };
  const Case cases[] = {
      {{100, 80}, {320, 416}, 1.0},           // smaller: own size
      {{640, 480}, {320, 416}, 0.5},          // landscape wider than the view
      {{300, 900}, {320, 416}, 416.0 / 900},  // portrait taller than the view
      {{400, 399}, {320, 200}, 200.0 / 399},  // wider than tall, but the height binds
      {{320, 416}, {320, 416}, 1.0},
  };
  for (const Case& c : cases) {
    const double s = ChatImageViewController::scaleForImageInView(c.image, c.view);
    EXPECT_DOUBLE_EQ(s, c.scale);
    // Rounded down first, as the product can come out a hair above the view's size in floating
    // point.
    EXPECT_LE(std::floor(s * c.image.width), c.view.width);
    EXPECT_LE(std::floor(s * c.image.height), c.view.height);
  }
  auto viewer = ChatImageViewController::initWithImage(Image::solid(640, 480, Color::rgb(1, 0, 0)));
  // Called for its effect only, before the image view is read. The 640 by 480 image is then halved
  // to fit a width of 320.
  viewer->view();
  EXPECT_EQ(viewer->imageView->bounds().size, (Size{320, 240}));
}

}  // namespace
}  // namespace zuvo
