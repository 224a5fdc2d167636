#pragma once
// The process-wide owner of all chats and the entry point of chat messaging.
//
// This file declares the registry: the table of chats by id, loaded from the archives when the
// manager is made, finding or creating the chat of a set of people, removal, counts, the chat that
// holds a message, and saving. Sending with acknowledgement, media transfer and incoming messages
// are operations of the same class, kept in files of their own beside ChatRegistry.cpp.
//
// Locks, always taken in this order (a lock is never taken while a later one is held):
//   1. the list of messages waiting for acknowledgement,
//   2. the registry lock (registryMutex_, over chats_),
//   3. the lock of one chat (Chat), then a message's own lock (ChatMediaMessage).
// The lock of the list of media messages waiting for storage URLs is taken alone.
//
// Callers: the screens on the main thread, the control thread (incoming calls and messages,
// acknowledgements), background threads of the contacts lookup, the chat screen's sending threads.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "chat/Chat.h"
#include "chat/ChatContactNames.h"
#include "chat/ChatMediaMessage.h"
#include "chat/ChatParticipant.h"

namespace zuvo {

class ChatManager {
public:
  // The process-wide manager, made on first use (from any thread) in the home that is current
  // then, and kept for the life of the process.
  static ChatManager& instance();

  // A manager of its own over the current home's chats (loads them now). The client uses
  // instance(); tests make their own.
  ChatManager();
  ~ChatManager();
  ChatManager(const ChatManager&) = delete;
  ChatManager& operator=(const ChatManager&) = delete;

  // ---- Registry (ChatRegistry.cpp) ----

  // Rewrites each given participant's phoneNumber to its stripped form, then returns the chat of
  // those people (see chatWithParticipantNumbers). The chat holds participants of its own.
  std::shared_ptr<Chat> chatWithParticipants(const Chat::Participants& participants);
  // The chat of these people, created and saved when there is none.
  std::shared_ptr<Chat> chatWithParticipantNumbers(const std::vector<std::string>& numbers);
  // The chat stored under `chatId`, or a new one of these numbers made and registered under
  // `chatId` (not saved). The table is checked and changed under the registry lock; the names are
  // looked up in the contacts store before it is taken.
  std::shared_ptr<Chat> createChatWithParticipantNumbers(const std::vector<std::string>& numbers,
                                                         const std::string& chatId);
  // nullptr for an unknown id.
  std::shared_ptr<Chat> getChat(std::string_view chatId) const;
  // Removes the chat, its archive file and its media files; a chat object still held elsewhere is
  // marked deleted and is never written again. An unknown id does nothing.
  void deleteChat(std::string_view chatId);
  size_t numChats() const;
  // Chats (not messages) with hasUnread set.
  size_t numUnreadChats() const;
  // Every chat, most recent activity first.
  std::vector<std::shared_ptr<Chat>> arrayOfChats() const;
  // The chat whose message list holds this very object; nullptr when none does.
  std::shared_ptr<Chat> chatForMessage(const ChatMediaMessage* message) const;
  std::shared_ptr<Chat> chatForMessage(const std::shared_ptr<ChatMediaMessage>& message) const {
    return chatForMessage(message.get());
  }
  // save() of the chat; failures are logged by the archive writer, not reported further.
  bool saveChat(const std::shared_ptr<Chat>& chat);
  // True while a push-to-talk session runs (SessionManager::isInSession).
  bool isInPTTSession() const;

  // ---- Links to other subsystems, installed at start-up (ChatManager.cpp) ----

  // Names of people from the contacts store; nullptr installs the default that knows nobody.
  void setContactNames(std::shared_ptr<ChatContactNames> names);
  std::shared_ptr<ChatContactNames> contactNames() const;
  // Replaces the session manager's answer to "does a push-to-talk session run" (for tests); an
  // empty query asks the session manager again.
  void setSessionQuery(std::function<bool()> query);

private:
  // Fills the table from the archive files; run once by the constructor.
  void loadSavedChats();
  Chat::Participants participantsForNumbers(const std::vector<std::string>& numbers) const;

  mutable std::mutex registryMutex_;
  std::map<std::string, std::shared_ptr<Chat>, std::less<>> chats_;

  mutable std::mutex linksMutex_;
  std::shared_ptr<ChatContactNames> contactNames_;
  std::function<bool()> sessionQuery_;
};

}  // namespace zuvo
