// The registry of ChatManager: the table of chats by id.
#include <algorithm>

#include "chat/ChatArchiveFolder.h"
#include "chat/ChatManager.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Log.h"

namespace zuvo {
namespace {

constexpr std::string_view kTag = "ChatManager";

}  // namespace

void ChatManager::loadSavedChats() {
  std::set<std::string> unreadable;
  auto loaded = ChatArchiveFolder::loadAll(Chat::getChatFilesDirectory(), ChatMediaMessage::getMediaFilesDirectory(),
                                           &unreadable);
  // What an earlier run was still sending when it ended never goes on: it shows unconfirmed.
  for (auto& [id, chat] : loaded) {
    if (unreadable.count(id)) continue;
    if (const size_t n = chat->markInterruptedSendsUnconfirmed()) {
      platform::logInfo(
          kTag, std::to_string(n) + " message(s) left unsent by an earlier run marked unconfirmed in chat " + id);
      chat->save();
    }
  }
  std::lock_guard lock(registryMutex_);
  for (auto& [id, chat] : loaded) chats_[id] = std::move(chat);
  // No chat, loaded from another file or made later, ever writes over an archive that exists but
  // could not be read.
  for (const auto& id : unreadable) {
    unreadableArchiveIds_.insert(id);
    auto it = chats_.find(id);
    if (it != chats_.end()) it->second->leaveArchiveAlone();
  }
  platform::logInfo(kTag, "loaded " + std::to_string(chats_.size()) + " chats");
}

std::shared_ptr<Chat> ChatManager::chatWithParticipants(const Chat::Participants& participants) {
  const auto ownNumber = PhoneContacts::getMyNumber();
  std::vector<std::string> numbers;
  numbers.reserve(participants.size());
  for (const auto& p : participants) {
    if (!p) continue;
    const std::string given = p->phoneNumber();
    p->setPhoneNumber(PhoneContacts::canonicalize(given, ownNumber));
    numbers.push_back(given);
  }
  // The id comes from the numbers as given, as for every other lookup. Bringing a number to its
  // stripped form twice does not always give the same digits (a number shorter than the own one is
  // completed from it, and the completed form may then match a country rule), so looking up the
  // rewritten numbers could find another chat than the same people's messages do.
  return chatWithParticipantNumbers(numbers);
}

std::shared_ptr<Chat> ChatManager::chatWithParticipantNumbers(const std::vector<std::string>& numbers) {
  const std::string id = Chat::hashForParticipantNumbers(numbers);
  if (auto chat = getChat(id)) return chat;
  auto chat = createChatWithParticipantNumbers(numbers, id);
  saveChat(chat);
  return chat;
}

Chat::Participants ChatManager::participantsForNumbers(const std::vector<std::string>& numbers) const {
  const auto ownNumber = PhoneContacts::getMyNumber();
  const auto names = contactNames();
  Chat::Participants participants;
  participants.reserve(numbers.size());
  for (const auto& number : numbers) {
    const std::string stripped = PhoneContacts::canonicalize(number, ownNumber);
    const auto name = names->lookupPhoneNumber(stripped);
    participants.push_back(name ? ChatParticipant::initWithFirstName(name->firstName, name->lastName, stripped)
                                : ChatParticipant::initWithFirstName(stripped, std::string(), stripped));
  }
  return participants;
}

std::shared_ptr<Chat> ChatManager::createChatWithParticipantNumbers(const std::vector<std::string>& numbers,
                                                                    const std::string& chatId) {
  if (auto chat = getChat(chatId)) return chat;
  // Names come from the contacts store, which has locks of its own: they are looked up before the
  // registry lock is taken, and the table is checked again under it.
  auto participants = participantsForNumbers(numbers);
  std::lock_guard lock(registryMutex_);
  auto it = chats_.find(chatId);
  if (it != chats_.end()) return it->second;
  auto chat = Chat::initWithParticipants(std::move(participants), chatId);
  if (unreadableArchiveIds_.count(chatId)) {
    platform::logError(kTag, "chat " + chatId + " is kept in memory only: its archive exists but could not be read");
    chat->leaveArchiveAlone();
  }
  chats_.emplace(chatId, chat);
  return chat;
}

std::shared_ptr<Chat> ChatManager::getChat(std::string_view chatId) const {
  std::lock_guard lock(registryMutex_);
  auto it = chats_.find(chatId);
  return it == chats_.end() ? nullptr : it->second;
}

void ChatManager::deleteChat(std::string_view chatId) {
  std::lock_guard lock(registryMutex_);
  auto it = chats_.find(chatId);
  if (it == chats_.end()) return;
  const std::shared_ptr<Chat> chat = it->second;
  chats_.erase(it);
  // Marked first, so that no save still to come writes the archive again; a save under way
  // finishes before (it holds the chat's lock).
  chat->markDeleted();
  chat->deleteSaved();
  // The media files of its messages stay in the folder "media".
}

size_t ChatManager::numChats() const {
  std::lock_guard lock(registryMutex_);
  return chats_.size();
}

size_t ChatManager::numUnreadChats() const {
  std::lock_guard lock(registryMutex_);
  return static_cast<size_t>(
      std::count_if(chats_.begin(), chats_.end(), [](const auto& entry) { return entry.second->hasUnread(); }));
}

std::vector<std::shared_ptr<Chat>> ChatManager::arrayOfChats() const {
  // Each chat's latest activity is read once, into a snapshot that the sort then orders: the live
  // values may change while sorting (messages arrive on other threads).
  std::vector<std::pair<double, std::shared_ptr<Chat>>> dated;
  {
    std::lock_guard lock(registryMutex_);
    dated.reserve(chats_.size());
    for (const auto& [id, chat] : chats_) dated.emplace_back(chat->mostRecentMessageDate().secondsSince1970, chat);
  }
  // Stable over the table's id order, so equal dates always come out the same way.
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::shared_ptr<Chat>> out;
  out.reserve(dated.size());
  for (auto& [date, chat] : dated) out.push_back(std::move(chat));
  return out;
}

std::shared_ptr<Chat> ChatManager::chatForMessage(const ChatMediaMessage* message) const {
  if (!message) return nullptr;
  std::lock_guard lock(registryMutex_);
  for (const auto& [id, chat] : chats_) {
    if (chat->indexOfMessage(message) != Chat::kNotFound) return chat;
  }
  return nullptr;
}

bool ChatManager::saveChat(const std::shared_ptr<Chat>& chat) { return chat && chat->save(); }

}  // namespace zuvo
