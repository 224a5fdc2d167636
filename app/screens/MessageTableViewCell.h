#pragma once
// The bubble of one chat message: the text, the photo or video thumbnail or the voice-note icon in a
// stretchable balloon (right for outgoing, left for incoming), the date, the sender's name in group
// chats, a mark over video thumbnails, the delivery marks of outgoing messages (a turning in-transit
// mark, an unconfirmed mark, a delivered tick that fades out) and the progress bar of a voice note
// being played. Loaded from the interface file "MessageTableViewCell"; its views are found by tag.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BasicAnimation.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InterfaceOwner.h"
#include "platform/ui/TableViewCell.h"

namespace zuvo {

class ChatMediaMessage;

class MessageTableViewCell : public platform::ui::TableViewCell, public platform::ui::AnimationDelegate {
public:
  static constexpr const char* kReuseIdentifier = "message_cell";
  static constexpr int kTextTag = 1001;
  static constexpr int kContentImageTag = 1002;
  static constexpr int kDateTag = 1003;
  static constexpr int kNameTag = 1004;
  static constexpr int kInTransitTag = 1005;
  static constexpr int kUnconfirmedTag = 1006;
  static constexpr int kDeliveredTag = 1007;
  static constexpr int kProgressTag = 1008;
  static constexpr int kVideoMarkTag = 1009;
  static constexpr int kBalloonTag = 1010;

  // Layout numbers shared by the placement and the height computation.
  static constexpr double kTextWidth = 240;
  static constexpr double kFontSize = 15;
  static constexpr double kContentTop = 27;
  static constexpr double kContentTopWithName = 48;
  static constexpr double kOutgoingRight = 296;
  static constexpr double kIncomingLeft = 24;
  static constexpr double kStatusGap = 6;
  static constexpr const char* kInTransitAnimationKey = "in_transit_animation";
  static constexpr const char* kDeliveredAnimationKey = "delivered_animation";

  MessageTableViewCell();
  const char* className() const override { return "MessageTableViewCell"; }

  // Registers the interface file "MessageTableViewCell" (idempotent). The file hands the cell to
  // the owner's `messageCell` outlet when the owner is a chat screen.
  static void registerInterface();
  // The cell as the interface file makes it, with `owner`'s outlet set.
  static std::shared_ptr<MessageTableViewCell> loadFromInterface(platform::ui::InterfaceOwner& owner);

  bool isOutgoing() const { return isOutgoing_; }

  void setMessage(const ChatMediaMessage& message, const std::optional<std::string>& fromName);

  void startInTransitAnimation();
  void stopInTransitAnimation();
  void setDeliveryStatusUnknown(bool unknown);
  void showDeliveredAnimation();
  void hideStatus();

  void setAudioPlaying(bool playing) { setAudioPlaying(playing, false); }
  void setAudioPlaying(bool playing, bool isUnheard);
  void updateAudioCountdownProgress(float progress);

  platform::ui::Point positionForStatusViewWithWidth(double width, double height) const;

  static platform::ui::Size sizeOfCellForMessage(const ChatMediaMessage& message, bool willShowFrom);
  static platform::ui::Size sizeOfCellLabelForText(const std::string& text);

  void animationDidStop(platform::ui::BasicAnimation& animation, bool finished) override;

  void awakeFromNib();
  void prepareForReuse() override;

  // The views by tag (nullptr before the interface file made them).
  platform::ui::View* tagged(int tag);

private:
  bool isOutgoing_ = false;
};

}  // namespace zuvo
