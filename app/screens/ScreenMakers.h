#pragma once
// Screens of other groups that these screens open, made through one table so that each can be
// built on its own: the conversation of a chat (in push-to-talk mode) and a fresh chat list. The
// application fills the table at start-up; tests put in their own.

#include <functional>
#include <memory>

#include "chat/Chat.h"
#include "platform/ui/ViewController.h"

namespace zuvo {

struct ScreenMakers {
  std::function<std::shared_ptr<platform::ui::ViewController>(const std::shared_ptr<Chat>&)> conversation;
  std::function<std::shared_ptr<platform::ui::ViewController>()> chatList;

  static ScreenMakers& current();
};

}  // namespace zuvo
