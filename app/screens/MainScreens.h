#pragma once
// The screens the shell puts at the bottom of the navigation stack: the chat list, and a
// conversation over it (opened from a notification). Tests may install their own makers.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace zuvo {

class Chat;

class MainScreens {
public:
  using ChatListMaker = std::function<std::shared_ptr<platform::ui::ViewController>()>;
  // `chat` may be null (a notification naming no known chat).
  using ConversationMaker =
      std::function<std::shared_ptr<platform::ui::ViewController>(std::shared_ptr<Chat> chat, std::int32_t index)>;

  static std::shared_ptr<platform::ui::ViewController> makeChatList();
  static std::shared_ptr<platform::ui::ViewController> makeConversation(std::shared_ptr<Chat> chat,
                                                                        std::int32_t initialViewIndex);

  // Empty makers restore the real screens.
  static void setMakers(ChatListMaker chatList, ConversationMaker conversation);
};

}  // namespace zuvo
