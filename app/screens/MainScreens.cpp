#include "app/screens/MainScreens.h"

#include <mutex>

#include "platform/foundation/Localized.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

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

// Stands in for the chat list and the conversation until those screens are built.
class PlaceholderScreen : public platform::ui::ViewController {
public:
  PlaceholderScreen(const char* name, std::string title) : name_(name), titleText_(std::move(title)) {}
  const char* className() const override { return name_; }
  void viewDidLoad() override { setTitle(titleText_); }

private:
  const char* name_;
  std::string titleText_;
};

}  // namespace

std::shared_ptr<platform::ui::ViewController> MainScreens::makeChatList() {
  ChatListMaker maker;
  {
    std::lock_guard lock(makers().mutex);
    maker = makers().chatList;
  }
  if (maker) return maker();
  return std::make_shared<PlaceholderScreen>("ChatListViewController", platform::localized("Recents"));
}

std::shared_ptr<platform::ui::ViewController> MainScreens::makeConversation(std::shared_ptr<Chat> chat,
                                                                            std::int32_t initialViewIndex) {
  ConversationMaker maker;
  {
    std::lock_guard lock(makers().mutex);
    maker = makers().conversation;
  }
  if (maker) return maker(std::move(chat), initialViewIndex);
  return std::make_shared<PlaceholderScreen>("ChatViewController", platform::localized("Conversation"));
}

void MainScreens::setMakers(ChatListMaker chatList, ConversationMaker conversation) {
  std::lock_guard lock(makers().mutex);
  makers().chatList = std::move(chatList);
  makers().conversation = std::move(conversation);
}

}  // namespace zuvo
