#include "chat/ChatManager.h"

#include "chat/ChatControlLink.h"
#include "net/ControlRxTxImpl.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/net/HttpClient.h"
#include "platform/runloop/RunLoop.h"
#include "session/SessionManager.h"

namespace zuvo {

ChatManager& ChatManager::instance() {
  // Made once, thread-safely; never destroyed, so threads still running at exit can use it.
  static ChatManager* manager = new ChatManager();
  return *manager;
}

ChatManager::ChatManager() : contactNames_(std::make_shared<NoChatContactNames>()) {
  // Whole archives of long chats are encoded on the save thread, megabytes at a time: their buffers
  // must not stay in that thread's heap once written.
  platform::keepLargeBlocksApart();
  loadSavedChats();
  saveQueue_ = std::make_unique<ChatSaveQueue>(
      [](const std::shared_ptr<Chat>& chat) {
        // Nothing added since the last save on disk (a resend of a stored message): nothing to write.
        if (chat->isDeleted()) return false;
        return !chat->hasUnsavedMessages() || chat->save();
      },
      [](const std::shared_ptr<Chat>& chat) {
        // At a quiet time the journals of the chats written are folded into their archives.
        return chat->isDeleted() || chat->foldJournal();
      },
      ChatSaveQueue::kQuietSeconds,
      [this](const Chat& chat, const IncomingAck& ack, bool onDisk) {
        if (!onDisk) {
          platform::logError("ChatManager", "message " + std::to_string(ack.msgId) + " is not acknowledged: chat " +
                                                chat.Id() + " could not be saved");
          return;
        }
        acknowledge(ack);
      });
}

ChatManager::~ChatManager() {
  // Saves still queued are written (and acknowledged) first.
  saveQueue_.reset();
  // Nothing scheduled by this manager runs once it is gone.
  lifetime_.reset();
  // The list is swapped out under the lock and the timers are invalidated after its release, so no
  // timer call is made with timersMutex_ held.
  std::vector<std::weak_ptr<platform::Timer>> timers;
  {
    std::lock_guard lock(timersMutex_);
    timers.swap(timers_);
  }
  for (auto& weak : timers) {
    if (auto timer = weak.lock()) timer->invalidate();
  }
}

void ChatManager::onMain(std::function<void()> fn) {
  std::weak_ptr<char> alive = lifetime_;
  platform::RunLoop::main().perform([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

void ChatManager::addMainTimer(double seconds, std::function<void()> fn) {
  std::weak_ptr<char> alive = lifetime_;
  auto timer = platform::RunLoop::main().addTimer(
      seconds, false,
      [alive, fn = std::move(fn)](platform::Timer&) {
        if (alive.lock()) fn();
      },
      platform::RunLoopMode::Default);
  std::lock_guard lock(timersMutex_);
  // Expired and invalid entries are dropped at each addition, which keeps the list from growing
  // with every timer ever made.
  std::erase_if(timers_, [](const std::weak_ptr<platform::Timer>& t) {
    auto live = t.lock();
    return !live || !live->isValid();
  });
  timers_.push_back(timer);
}

void ChatManager::setControlLink(std::shared_ptr<ChatControlLink> link) {
  std::lock_guard lock(linksMutex_);
  controlLink_ = std::move(link);
}

std::shared_ptr<ChatControlLink> ChatManager::controlLink() const {
  {
    std::lock_guard lock(linksMutex_);
    if (controlLink_) return controlLink_;
  }
  // One default link serves every manager in the process. It is made on the first call that finds
  // none installed, after linksMutex_ is released.
  static const auto channel = std::make_shared<ControlChannelChatLink>();
  return channel;
}

void ChatManager::setHttpClient(std::shared_ptr<platform::HttpClient> client) {
  std::lock_guard lock(linksMutex_);
  httpClient_ = std::move(client);
}

std::shared_ptr<platform::HttpClient> ChatManager::httpClient() const {
  std::lock_guard lock(linksMutex_);
  if (httpClient_) return httpClient_;
  if (!ownHttpClient_) {
    platform::HttpClientOptions options;
    options.http = platform::HttpClient::shared().options().http;
    options.http.maxResponseBytes = kMaxPreviewBytes;
    options.http.maxRequestBytes = kMaxMediaBytes;
    ownHttpClient_ = std::make_shared<platform::HttpClient>(options);
  }
  return ownHttpClient_;
}

void ChatManager::setNotificationPresenter(std::shared_ptr<LocalNotificationPresenter> presenter) {
  std::lock_guard lock(linksMutex_);
  presenter_ = std::move(presenter);
}

std::shared_ptr<LocalNotificationPresenter> ChatManager::notificationPresenter() const {
  {
    std::lock_guard lock(linksMutex_);
    if (presenter_) return presenter_;
  }
  return ControlRxTxImpl::shared().hooks().notificationPresenter();
}

void ChatManager::setContactNames(std::shared_ptr<ChatContactNames> names) {
  std::lock_guard lock(linksMutex_);
  // Null is replaced here, so contactNames() never returns null and senderName() can use the
  // result unchecked.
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
    // The query is copied and then called without the lock, so it may itself use the links of this
    // manager without deadlocking on linksMutex_.
    query = sessionQuery_;
  }
  return query ? query() : SessionManager::isInSession();
}

}  // namespace zuvo
