#pragma once
// A row of the chat list: participants' names (tag 1001), the most recent activity (tag 1002) and
// the unread mark (tag 1003). Loaded from the interface file "ChatTableViewCell".

#include "platform/ui/TableViewCell.h"

namespace zuvo {

class ChatTableViewCell : public platform::ui::TableViewCell {
public:
  ChatTableViewCell();
  const char* className() const override { return "ChatTableViewCell"; }
};

// The invite row on top of the chat list. Loaded from the interface file "InviteFriendsTableViewCell".
class InviteFriendsTableViewCell : public platform::ui::TableViewCell {
public:
  InviteFriendsTableViewCell();
  const char* className() const override { return "InviteFriendsTableViewCell"; }
};

// Registers the two cells' interface files (idempotent).
void registerChatListCellInterfaces();

}  // namespace zuvo
