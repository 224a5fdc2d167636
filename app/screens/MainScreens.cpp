/*
 * Makes the two main screens through replaceable makers kept in one process-wide object, and falls
 * back to the real screens when a maker is empty. A mutex guards both makers.
 */
#include "app/screens/MainScreens.h"

#include <mutex>

#include "app/screens/ChatListViewController.h"
#include "app/screens/ChatViewController.h"

namespace zuvo {

namespace {

struct Makers {
  std::mutex mutex;
  MainScreens::ChatListMaker chatList;
  MainScreens::ConversationMaker conversation;
};

Makers& makers() {
  static Makers m;
  return m;
}

}  // namespace

std::shared_ptr<platform::ui::ViewController> MainScreens::makeChatList() {
  ChatListMaker maker;
  {
    // The maker is copied under the lock and called after it is released. The mutex is not
    // recursive, so a maker that called back into this class would otherwise deadlock.
    std::lock_guard lock(makers().mutex);
    maker = makers().chatList;
  }
  if (maker) return maker();
  return std::make_shared<ChatListViewController>();
}

std::shared_ptr<platform::ui::ViewController> MainScreens::makeConversation(std::shared_ptr<Chat> chat,
                                                                            std::int32_t initialViewIndex) {
  ConversationMaker maker;
  {
    std::lock_guard lock(makers().mutex);
    maker = makers().conversation;
  }
  if (maker) return maker(std::move(chat), initialViewIndex);
  return ChatViewController::initWithChat(std::move(chat), initialViewIndex);
}

void MainScreens::setMakers(ChatListMaker chatList, ConversationMaker conversation) {
  // One lock covers both assignments. An empty argument restores just its own screen.
  std::lock_guard lock(makers().mutex);
  makers().chatList = std::move(chatList);
  makers().conversation = std::move(conversation);
}

}  // namespace zuvo
