#include "chat/ChatManager.h"

#include "session/SessionManager.h"

namespace zuvo {

ChatManager& ChatManager::instance() {
  // Made once, thread-safely; never destroyed, so threads still running at exit can use it.
  static ChatManager* manager = new ChatManager();
  return *manager;
}

ChatManager::ChatManager() : contactNames_(std::make_shared<NoChatContactNames>()) { loadSavedChats(); }

ChatManager::~ChatManager() = default;

void ChatManager::setContactNames(std::shared_ptr<ChatContactNames> names) {
  std::lock_guard lock(linksMutex_);
  contactNames_ = names ? std::move(names) : std::make_shared<NoChatContactNames>();
}

std::shared_ptr<ChatContactNames> ChatManager::contactNames() const {
  std::lock_guard lock(linksMutex_);
  return contactNames_;
}

void ChatManager::setSessionQuery(std::function<bool()> query) {
  std::lock_guard lock(linksMutex_);
  sessionQuery_ = std::move(query);
}

bool ChatManager::isInPTTSession() const {
  std::function<bool()> query;
  {
    std::lock_guard lock(linksMutex_);
    query = sessionQuery_;
  }
  return query ? query() : SessionManager::isInSession();
}

}  // namespace zuvo
