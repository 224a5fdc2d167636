/*
 * Draws one chat message as a balloon around a text or an image, with a status mark beside it. The
 * subviews are found by tag in the content view, and isOutgoing_ decides the side. setMessage
 * works in a fixed order: content and its size, then the balloon around it, then the mark, whose
 * position is read from the balloon's frame. sizeOfCellForMessage works out the row height
 * separately from the same content sizes, so a change to the layout has to be made in both.
 */
#include "app/screens/MessageTableViewCell.h"

#include <cmath>

#include "app/screens/TextViewController.h"
#include "chat/ChatMediaMessage.h"
#include "contacts/DateTimeUtilities.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo {

using namespace platform::ui;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The left 24 and top 15 points of the 40 by 31 balloon image keep their shape when it is
// stretched.
constexpr int kBalloonLeftCap = 24;
constexpr int kBalloonTopCap = 15;
constexpr double kDeliveredMarkWidth = 27;

// Null when the view is null or of another type.
template <class T>
T* as(View* view) {
  return dynamic_cast<T*>(view);
}

// The images of the bundle, or a blank stand-in of the same size when one is missing.
Image bundleImage(const char* name, int w, int h) {
  if (auto image = Image::named(name)) return *image;
  return Image(w, h);
}

}  // namespace

MessageTableViewCell::MessageTableViewCell() : TableViewCell(TableViewCellStyle::Default, kReuseIdentifier) {
  setSelectionStyle(CellSelectionStyle::None);
}

// Registers once; the loader then builds a new cell on each load. Every subview but the date
// starts hidden, and the later methods find them only by the tags given here.
void MessageTableViewCell::registerInterface() {
  if (InterfaceRegistry::hasInterface("MessageTableViewCell")) return;
  InterfaceRegistry::registerInterface("MessageTableViewCell", [](InterfaceOwner& owner) {
    auto cell = std::make_shared<MessageTableViewCell>();
    cell->setFrame(Rect(0, 0, 320, 44));
    View& content = cell->contentView();
    auto text = Label::create(Rect(0, 0, kTextWidth, 21));
    text->setTag(kTextTag);
    text->setFont(Font::system(kFontSize));
    text->setNumberOfLines(0);
    text->setHidden(true);
    content.addSubview(text);
    auto image = ImageView::create(Rect(0, 0, 35, 35));
    image->setTag(kContentImageTag);
    image->setHidden(true);
    content.addSubview(image);
    auto date = Label::create(Rect(0, 4, 320, 18));
    date->setTag(kDateTag);
    date->setFont(Font::system(11));
    date->setTextColor(Color::gray());
    date->setTextAlignment(TextAlignment::Center);
    date->setAutoresizingMask(kFlexibleWidth);
    content.addSubview(date);
    auto name = Label::create(Rect(kIncomingLeft, 25, 240, 18));
    name->setTag(kNameTag);
    name->setFont(Font::boldSystem(12));
    name->setTextColor(Color::rgb(0.3, 0.3, 0.35));
    name->setHidden(true);
    content.addSubview(name);
    auto inTransit = ImageView::create(Rect(0, 0, 14, 14));
    inTransit->setTag(kInTransitTag);
    inTransit->setImage(bundleImage("im_in_transit.png", 14, 14));
    inTransit->setHidden(true);
    content.addSubview(inTransit);
    auto unconfirmed = ImageView::create(Rect(0, 0, 14, 14));
    unconfirmed->setTag(kUnconfirmedTag);
    unconfirmed->setImage(bundleImage("im_unconfirmed.png", 14, 14));
    unconfirmed->setHidden(true);
    content.addSubview(unconfirmed);
    auto delivered = ImageView::create(Rect(0, 0, 14, 14));
    delivered->setTag(kDeliveredTag);
    delivered->setImage(bundleImage("im_delivered.png", 14, 14));
    delivered->setHidden(true);
    content.addSubview(delivered);
    auto progress = std::make_shared<ProgressView>(ProgressViewStyle::Bar, Rect(0, 0, 31, 4));
    progress->setTag(kProgressTag);
    progress->setHidden(true);
    content.addSubview(progress);
    auto videoMark = ImageView::create(Rect(0, 0, 24, 24));
    videoMark->setTag(kVideoMarkTag);
    videoMark->setImage(bundleImage("im_video_mark.png", 24, 24));
    videoMark->setHidden(true);
    content.addSubview(videoMark);
    // Called by hand once the subviews are in place, because it inserts the balloon below the text
    // label and needs to find that label.
    cell->awakeFromNib();
    // A TextViewController also receives the cell in its outlet; other owners take it from the
    // returned list.
    if (auto* screen = dynamic_cast<TextViewController*>(&owner)) screen->messageCell = cell;
    return std::vector<std::shared_ptr<View>>{cell};
  });
}

// Null when loading fails, yields no views, or the first view is not a cell of this type.
std::shared_ptr<MessageTableViewCell> MessageTableViewCell::loadFromInterface(InterfaceOwner& owner) {
  registerInterface();
  auto views = InterfaceRegistry::load("MessageTableViewCell", owner);
  if (!views || views->empty()) return nullptr;
  return std::dynamic_pointer_cast<MessageTableViewCell>(views->front());
}

View* MessageTableViewCell::tagged(int tag) { return contentView().viewWithTag(tag); }

void MessageTableViewCell::awakeFromNib() {
  auto balloon = ImageView::create(Rect());
  balloon->setTag(kBalloonTag);
  // The balloon goes below the text, the earliest subview, and so lies behind the image and the
  // marks as well.
  contentView().insertSubviewBelow(balloon, tagged(kTextTag));
}

// Resets only what could show through from the last message. The date, the name, the video mark
// and the other two status marks are set anew by each setMessage.
void MessageTableViewCell::prepareForReuse() {
  TableViewCell::prepareForReuse();
  if (auto* text = tagged(kTextTag)) {
    text->setBounds(Rect(0, 0, kTextWidth, 21));
    text->setHidden(true);
  }
  if (auto* image = tagged(kContentImageTag)) {
    image->setBounds(Rect(0, 0, 35, 35));
    image->setHidden(true);
  }
  // A reused bubble shows no progress bar and no tick of the message it showed before.
  if (auto* progress = tagged(kProgressTag)) progress->setHidden(true);
  if (auto* delivered = tagged(kDeliveredTag)) {
    // The fade stays on the layer after it ends, so without this removal the tick would remain
    // transparent the next time it is shown.
    delivered->layer().removeAnimation(kDeliveredAnimationKey);
    delivered->setHidden(true);
  }
}

// Needs the tagged subviews in place. It can be called again on the same cell, as it sets the
// visibility of text, image, name and status each time.
void MessageTableViewCell::setMessage(const ChatMediaMessage& message, const std::optional<std::string>& fromName) {
  isOutgoing_ = message.isOutgoing();
  const ChatMessageType type = message.type();
  View* videoMark = tagged(kVideoMarkTag);
  videoMark->setHidden(type != ChatMessageType::Video);
  as<Label>(tagged(kDateTag))->setText(DateTimeUtilities::dateToLocalTimeString(message.dateSentOrReceived()));
  auto* name = as<Label>(tagged(kNameTag));
  const bool showName = fromName && !fromName->empty();
  name->setHidden(!showName);
  name->setText(showName ? *fromName : std::string());

  auto* text = as<Label>(tagged(kTextTag));
  auto* image = as<ImageView>(tagged(kContentImageTag));
  View* content = nullptr;
  Size size;
  switch (type) {
    case ChatMessageType::Text: {
      const std::string body = message.message().value_or("");
      text->setHidden(false);
      text->setText(body);
      image->setHidden(true);
      content = text;
      size = sizeOfCellLabelForText(body);
      break;
    }
    case ChatMessageType::Image:
    case ChatMessageType::Video: {
      auto thumbnail = message.thumbnail();
      image->setHidden(false);
      image->setImage(thumbnail);
      text->setHidden(true);
      content = image;
      // A missing thumbnail counts as zero size, leaving only the balloon's margins.
      size = thumbnail ? thumbnail->size() : Size{0, 0};
      break;
    }
    case ChatMessageType::VoiceNote: {
      text->setHidden(true);
      // This sets the icon, so it has to come before the size is read from the icon's image.
      setAudioPlaying(false, message.unheardAudio());
      content = image;
      size = image->image() ? image->image()->size() : Size{0, 0};
      break;
    }
    // Other types leave content null and the size zero, so the balloon shrinks to its 24 by 16
    // margins.
    default:
      text->setHidden(true);
      image->setHidden(true);
      break;
  }
  const double y = showName ? kContentTopWithName : kContentTop;
  Rect contentFrame;
  auto* balloon = as<ImageView>(tagged(kBalloonTag));
  if (isOutgoing_) {
    // Outgoing content is aligned by its right edge. For content 100 by 20 the balloon is 124 by
    // 36, reaching 9 points past it on the left, 15 on the right, 6 above and 10 below. The
    // incoming case swaps left and right.
    contentFrame = Rect(kOutgoingRight - size.width, y, size.width, size.height);
    balloon->setImage(bundleImage("balloon-right.png", 40, 31).stretchable(kBalloonLeftCap, kBalloonTopCap));
    balloon->setFrame(Rect(contentFrame.origin.x - 9, contentFrame.origin.y - 6, size.width + 24, size.height + 16));
  } else {
    contentFrame = Rect(kIncomingLeft, y, size.width, size.height);
    balloon->setImage(bundleImage("balloon-left.png", 40, 31).stretchable(kBalloonLeftCap, kBalloonTopCap));
    balloon->setFrame(Rect(contentFrame.origin.x - 15, contentFrame.origin.y - 6, size.width + 24, size.height + 16));
  }
  if (content) content->setFrame(contentFrame);
  if (!videoMark->isHidden()) videoMark->setCenter(contentFrame.center());

  // Clears the marks of the previous message after the new balloon frame is set.
  // startInTransitAnimation returns early while its mark is visible, so without this a reused cell
  // would keep the mark at the old balloon's side. A status other than the two below shows no
  // mark.
  hideStatus();
  if (message.status() == ChatMessageStatus::InTransit) {
    startInTransitAnimation();
  } else if (message.status() == ChatMessageStatus::Unconfirmed) {
    setDeliveryStatusUnknown(true);
  }
}

// Puts the mark on the balloon's inner side, centred vertically. With a 14-point mark, an outgoing
// balloon at x 150 gives 136 - kStatusGap, and an incoming one at x 10 and 124 wide gives 134 +
// kStatusGap. The width matters only for outgoing messages. Rounding down half the height keeps an
// odd height from adding a half point.
Point MessageTableViewCell::positionForStatusViewWithWidth(double width, double height) const {
  // The cast is needed because tagged is not const; the views are only read here.
  auto* self = const_cast<MessageTableViewCell*>(this);
  const Rect balloon = self->tagged(kBalloonTag)->frame();
  const double x = isOutgoing_ ? balloon.origin.x - kStatusGap - width : balloon.origin.x + balloon.size.width + kStatusGap;
  const double y = balloon.center().y - std::floor(height * 0.5);
  return {x, y};
}

void MessageTableViewCell::startInTransitAnimation() {
  View* mark = tagged(kInTransitTag);
  if (!mark->isHidden()) return;  // already turning
  const Rect bounds = mark->bounds();
  mark->setFrame(Rect(positionForStatusViewWithWidth(bounds.size.width, bounds.size.height), bounds.size));
  mark->setHidden(false);
  auto turn = BasicAnimation::create("transform.rotation.z");
  // Half a turn each second. Being cumulative, each repeat starts where the last one ended, so two
  // make a full circle; otherwise the mark would jump back every second. The 10000 repeats last
  // over two and a half hours.
  turn->toValue = -kPi;
  turn->duration = 1.0;
  turn->cumulative = true;
  turn->repeatCount = 10000;
  mark->layer().addAnimation(turn, kInTransitAnimationKey);
}

// Hiding the mark also lets startInTransitAnimation run again, since it takes a visible mark as
// already turning.
void MessageTableViewCell::stopInTransitAnimation() {
  View* mark = tagged(kInTransitTag);
  mark->setHidden(true);
  mark->layer().removeAllAnimations();
}

void MessageTableViewCell::setDeliveryStatusUnknown(bool unknown) {
  auto* mark = as<ImageView>(tagged(kUnconfirmedTag));
  if (!unknown) {
    mark->setHidden(true);
    return;
  }
  // The two marks share one place beside the balloon, so the turning one gives way.
  stopInTransitAnimation();
  const Size size = mark->image() ? mark->image()->size() : mark->bounds().size;
  const Rect bounds = mark->bounds();
  mark->setFrame(Rect(positionForStatusViewWithWidth(bounds.size.width, bounds.size.height), size));
  mark->setHidden(false);
}

void MessageTableViewCell::hideStatus() {
  stopInTransitAnimation();
  setDeliveryStatusUnknown(false);
}

// Replaces the other marks with a tick that fades out over 3 seconds. The balloon must already be
// laid out.
void MessageTableViewCell::showDeliveredAnimation() {
  hideStatus();
  View* mark = tagged(kDeliveredTag);
  mark->setHidden(false);
  const Size size = mark->bounds().size;
  // The position is computed for a width of 27 while the frame keeps the mark's own size. On an
  // outgoing message a 14-point tick therefore stands 13 points further left than its own width
  // would put it.
  mark->setFrame(Rect(positionForStatusViewWithWidth(kDeliveredMarkWidth, size.height), size));
  auto fade = BasicAnimation::create("opacity");
  fade->fromValue = 1.0;
  fade->toValue = 0.0;
  fade->duration = 3.0;
  fade->timing = TimingFunction::EaseOut;
  // Holding the final value keeps the tick transparent after the fade, so it does not flash back
  // before animationDidStop hides it.
  fade->fillMode = FillMode::Forwards;
  fade->removedOnCompletion = false;
  // Needs the cell to be owned by a shared_ptr; shared_from_this throws otherwise.
  fade->delegate = std::dynamic_pointer_cast<AnimationDelegate>(shared_from_this());
  mark->layer().addAnimation(fade, kDeliveredAnimationKey);
}

// Hides the tick whether the fade ran to its end or was cut short.
void MessageTableViewCell::animationDidStop(BasicAnimation&, bool) {
  if (View* mark = tagged(kDeliveredTag)) mark->setHidden(true);
}

void MessageTableViewCell::setAudioPlaying(bool playing, bool isUnheard) {
  auto* icon = as<ImageView>(tagged(kContentImageTag));
  // Playing takes precedence over unheard, so an unheard note shows the playing icon while it
  // runs.
  const char* name = playing ? "im_playing_audio.png" : isUnheard ? "im_audio_unheard.png" : "im_audio.png";
  icon->setImage(bundleImage(name, 35, 35));
  icon->setHidden(false);
  View* progress = tagged(kProgressTag);
  if (!playing) {
    progress->setHidden(true);
    return;
  }
  auto* bar = as<ProgressView>(progress);
  bar->setProgress(0);
  bar->setHidden(false);
  // The bar is placed from the icon's current frame, so setMessage must have laid the cell out
  // before playing starts. For an icon at (20, 10) of 35 by 35 and a bar 4 high, the bar lands at
  // (22, 39) and is 31 wide, 2 points inside the icon's edges.
  const Rect i = icon->frame();
  const double h = bar->frame().size.height;
  bar->setFrame(Rect(i.origin.x + 2, i.origin.y + i.size.height - h - 2, i.size.width - 4, h));
}

// Only moves the bar; showing and hiding it is left to setAudioPlaying.
void MessageTableViewCell::updateAudioCountdownProgress(float progress) {
  if (auto* bar = as<ProgressView>(tagged(kProgressTag))) bar->setProgress(progress);
}

Size MessageTableViewCell::sizeOfCellLabelForText(const std::string& text) {
  // The text wraps at kTextWidth, and the huge height limit leaves the number of lines practically
  // unbounded.
  return TextMeasure::sizeOfText(text, Font::system(kFontSize), kTextWidth, 999999);
}

Size MessageTableViewCell::sizeOfCellForMessage(const ChatMediaMessage& message, bool willShowFrom) {
  Size content;
  // A thumbnail decides the size whatever the type. A message with neither a thumbnail nor one of
  // the types below counts as empty.
  if (auto thumbnail = message.thumbnail()) {
    content = thumbnail->size();
  } else if (message.type() == ChatMessageType::VoiceNote) {
    content = bundleImage("im_audio.png", 35, 35).size();
  } else if (message.type() == ChatMessageType::Text) {
    content = sizeOfCellLabelForText(message.message().value_or(""));
  }
  // Text 18 points high gives a row of 18 + 21 + 22 = 61, or 82 with the sender's name, which adds
  // 21. Empty content still gives 43.
  return {content.width, content.height + (willShowFrom ? 21 : 0) + 21 + 22};
}

}  // namespace zuvo
