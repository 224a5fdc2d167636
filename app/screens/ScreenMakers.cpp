/*
 * Fills a table of functions that create screens, and holds the single process-wide copy that
 * callers may change in place.
 */
#include "app/screens/ScreenMakers.h"

#include "app/screens/ChatListViewController.h"
#include "app/screens/ChatViewController.h"

namespace zuvo {

ScreenMakers ScreenMakers::defaults() {
  ScreenMakers makers;
  makers.conversation = [](const std::shared_ptr<Chat>& chat) -> std::shared_ptr<platform::ui::ViewController> {
    return ChatViewController::initWithChat(chat);
  };
  makers.chatList = []() -> std::shared_ptr<platform::ui::ViewController> {
    return std::make_shared<ChatListViewController>();
  };
  return makers;
}

ScreenMakers& ScreenMakers::current() {
  static ScreenMakers makers = defaults();
  return makers;
}

// Assigns into the same object, so references taken from current() stay valid and see the
// defaults.
void ScreenMakers::reset() { current() = defaults(); }

}  // namespace zuvo
