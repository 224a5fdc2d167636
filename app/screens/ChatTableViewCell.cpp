/*
 * Builds the two row types of the chat list in code and registers each builder under an interface
 * name. When such an interface is loaded, its builder makes a new cell, lays out its content for a
 * 320 by 44 row, and hands the cell over twice: through the owner's outlet and as the returned
 * top-level view. The chat cell starts with empty labels and a hidden mark, and the shared tags
 * let the list find those views later.
 */
#include "app/screens/ChatTableViewCell.h"

#include "app/screens/ChatListViewController.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"

namespace zuvo {

using namespace platform::ui;

ChatTableViewCell::ChatTableViewCell() : TableViewCell(TableViewCellStyle::Default, ChatListViewController::kChatCellIdentifier) {}

InviteFriendsTableViewCell::InviteFriendsTableViewCell()
    : TableViewCell(TableViewCellStyle::Default, ChatListViewController::kInviteCellIdentifier) {}

void registerChatListCellInterfaces() {
  if (!InterfaceRegistry::hasInterface("ChatTableViewCell")) {
    InterfaceRegistry::registerInterface("ChatTableViewCell", [](InterfaceOwner& owner) {
      auto cell = std::make_shared<ChatTableViewCell>();
      cell->setFrame(Rect(0, 0, 320, ChatListViewController::kRowHeight));
      auto& content = cell->contentView();

      // The 10-point square becomes a dot because its corner radius is half its side, and 17 + 10
      // + 17 centres it in the 44-point row. It starts hidden, so a row shows as read until told
      // otherwise.
      auto unread = View::make(Rect(8, 17, 10, 10));
      unread->setTag(ChatListViewController::kUnreadTag);
      unread->setBackgroundColor(Color::rgb(0.15, 0.45, 0.95));
      unread->layer().setCornerRadius(5);
      unread->setHidden(true);
      content.addSubview(unread);

      auto name = Label::create(Rect(24, 4, 200, 22));
      name->setTag(ChatListViewController::kNameTag);
      name->setFont(Font::boldSystem(16));
      name->setAutoresizingMask(kFlexibleWidth);
      content.addSubview(name);

      auto date = Label::create(Rect(24, 24, 280, 16));
      date->setTag(ChatListViewController::kDateTag);
      date->setFont(Font::system(12));
      date->setTextColor(Color::gray());
      date->setAutoresizingMask(kFlexibleWidth);
      content.addSubview(date);

      // An owner of another type simply gets no outlet set; the cell is still returned.
      if (auto* list = dynamic_cast<ChatListViewController*>(&owner)) list->chatCell = cell;
      return std::vector<std::shared_ptr<View>>{cell};
    });
  }
  if (!InterfaceRegistry::hasInterface("InviteFriendsTableViewCell")) {
    InterfaceRegistry::registerInterface("InviteFriendsTableViewCell", [](InterfaceOwner& owner) {
      auto cell = std::make_shared<InviteFriendsTableViewCell>();
      cell->setFrame(Rect(0, 0, 320, ChatListViewController::kRowHeight));
      cell->textLabel().setText(platform::localized("Invite Friends to ZuVO"));
      cell->textLabel().setTextColor(Color::tint());
      cell->setAccessoryType(CellAccessoryType::DisclosureIndicator);
      if (auto* list = dynamic_cast<ChatListViewController*>(&owner)) list->inviteCell = cell;
      return std::vector<std::shared_ptr<View>>{cell};
    });
  }
}

}  // namespace zuvo
