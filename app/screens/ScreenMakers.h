#pragma once
// Screens that the new-chat and invite screens open, made through one table: the conversation of a
// chat (in push-to-talk mode) and a fresh chat list. The real screens by default; tests put in
// stand-ins and reset() afterwards.

#include <functional>
#include <memory>

#include "chat/Chat.h"
#include "platform/ui/ViewController.h"

namespace zuvo {

struct ScreenMakers {
  std::function<std::shared_ptr<platform::ui::ViewController>(const std::shared_ptr<Chat>&)> conversation;
  std::function<std::shared_ptr<platform::ui::ViewController>()> chatList;

  static ScreenMakers defaults();
  static ScreenMakers& current();
  static void reset();
};

}  // namespace zuvo
