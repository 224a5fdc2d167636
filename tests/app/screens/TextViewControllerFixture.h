#pragma once
// A chat screen over the screen fixture: a conversation in chat mode on top of the chat list, and
// helpers that bring messages into its chat as the chat manager would.

#include <memory>
#include <string>
#include <vector>

#include "app/screens/ChatListViewController.h"
#include "app/screens/ChatViewController.h"
#include "app/screens/TextViewController.h"
#include "chat/ChatMediaMessage.h"
#include "chat/ChatNotifications.h"
#include "tests/app/screens/ScreenTestFixture.h"

namespace zuvo::testing {

class TextViewControllerTest : public ScreenTest {
protected:
  // A conversation in chat mode on top of the list, for a chat with `numbers`.
  std::shared_ptr<TextViewController> open(std::vector<std::string> numbers = {"5550000002", "5550000003"}) {
    chat = chatWith(std::move(numbers));
    list = std::make_shared<ChatListViewController>();
    nav = show(list);
    screen = std::make_shared<ChatViewController>(chat, ChatViewController::kChatMode);
    nav->pushViewController(screen, false);
    settle();
    return screen->textViewController;
  }
  std::shared_ptr<ChatMediaMessage> incoming(const std::string& body) {
    ChatMediaMessage::Fields f;
    f.Id = nextId++;
    f.type = ChatMessageType::Text;
    f.message = body;
    f.fromName = "Ann";
    f.status = ChatMessageStatus::Received;
    return ChatMediaMessage::initWithId(f);
  }
  void postReceived() {
    platform::ValueDict info;
    info[std::string(chat_notifications::kChatKey)] = chat->Id();
    info[std::string(chat_notifications::kChatMsgKey)] = 1;
    platform::NotificationCenter::defaultCenter().post(chat_notifications::kDidReceiveChat, nullptr, info);
  }

  std::int32_t nextId = 100;
  std::shared_ptr<Chat> chat;
  std::shared_ptr<ChatListViewController> list;
  std::shared_ptr<platform::ui::NavigationController> nav;
  std::shared_ptr<ChatViewController> screen;
};

}  // namespace zuvo::testing
