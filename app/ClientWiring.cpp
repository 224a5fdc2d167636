/*
 * Fills the interface slots of lower layers with adapters that forward to the address book and the
 * chat manager, and clears the leftovers of an earlier run. The adapters keep no state: each call
 * goes straight to a static lookup or to the one ChatManager instance. installClientParts sets the
 * control channel's hooks first, then the chat manager's names, the contacts code's chats and the
 * media codecs. sweepLeftoverFiles stands apart from this and works on files alone.
 */
#include "app/ClientWiring.h"

#include <memory>

#include "chat/ApplicationNotificationPresenter.h"
#include "chat/ChatContactNames.h"
#include "chat/ChatControlAdapter.h"
#include "chat/ChatManager.h"
#include "chat/ChatMediaCodecs.h"
#include "contacts/AddressBookManager.h"
#include "contacts/ContactsChats.h"
#include "contacts/ContactsModel.h"
#include "net/ContactNames.h"
#include "net/ControlRxTxImpl.h"
#include "platform/base/Log.h"
#include "platform/media/MovieExportSession.h"
#include "session/VoiceNotePath.h"

namespace zuvo {
namespace {

class StoreContactNames final : public ContactNames {
public:
  std::optional<std::string> lookupPhoneNumberAsFullName(const std::string& strippedNumber) override {
    return AddressBookManager::lookupPhoneNumberAsFullName(strippedNumber);
  }
};

class StoreChatContactNames final : public ChatContactNames {
public:
  std::optional<Name> lookupPhoneNumber(const std::string& strippedNumber) override {
    auto person = AddressBookManager::lookupPhoneNumber(strippedNumber);
    // An unknown number gives nullopt, while a known person who lacks a name part gets an empty
    // string for it. Someone stored with only the first name "Ann" comes back as {"Ann", ""}, so a
    // caller can tell the two cases apart.
    if (!person) return std::nullopt;
    return Name{person->text(contacts_model::kFirstName).value_or(""),
                person->text(contacts_model::kLastName).value_or("")};
  }
  std::optional<std::string> lookupPhoneNumberAsFullName(const std::string& number) override {
    return AddressBookManager::lookupPhoneNumberAsFullName(number);
  }
};

// Chats for users the lookup found and for an older client's favourites.
class RegistryContactsChats final : public ContactsChats {
public:
  void chatWithParticipants(const std::vector<ContactsChatParticipant>& participants) override {
    Chat::Participants chatParticipants;
    chatParticipants.reserve(participants.size());
    for (const auto& p : participants) {
      chatParticipants.push_back(
          std::make_shared<ChatParticipant>(p.firstName, p.lastName, p.phoneNumber, p.phoneNumber));
    }
    ChatManager::instance().chatWithParticipants(chatParticipants);
  }
  void chatWithParticipantNumbers(const std::vector<std::string>& numbers) override {
    ChatManager::instance().chatWithParticipantNumbers(numbers);
  }
};

}  // namespace

void installClientParts(bool toApplication) {
  auto& hooks = ControlRxTxImpl::shared().hooks();
  hooks.setChatManager(std::make_shared<ChatControlAdapter>(ChatManager::instance()));
  hooks.setContactNames(std::make_shared<StoreContactNames>());
  // When toApplication is false the hook is not touched, so the presenter it already holds stays
  // in use.
  if (toApplication) hooks.setNotificationPresenter(std::make_shared<ApplicationNotificationPresenter>());
  ChatManager::instance().setContactNames(std::make_shared<StoreChatContactNames>());
  setContactsChats(std::make_shared<RegistryContactsChats>());
  installChatMediaCodecs();
}

void sweepLeftoverFiles() {
  const size_t notes = removeLeftoverVoiceNotes();
  const size_t exports =
      platform::media::MovieExportSession::removeUnfinishedExports(ChatMediaMessage::getMediaFilesDirectory());
  // Either count alone is enough for the line: 0 notes and 2 exports are logged with both numbers,
  // while a run that removed nothing logs nothing.
  if (notes + exports > 0) {
    platform::logInfo("app", "removed " + std::to_string(notes) + " unsent voice note(s) and " +
                                 std::to_string(exports) + " unfinished video export(s) left by an earlier run");
  }
}

}  // namespace zuvo
