/*
 * Turns one parsed envelope into calls on the rest of the client, which it reaches through
 * control_: its connection state, its sender, its session answer and the replaceable parts behind
 * hooks(). Short payloads are handled inside dispatch(), while session answers, incoming calls and
 * chat messages have their own methods. A session answer is filled in first and marked received
 * last. An incoming call and, where the chat manager leaves it to the channel, a chat message are
 * acknowledged before they are acted on.
 */
#include "net/ControlDispatcher.h"

#include "contacts/PhoneContacts.h"
#include "net/ControlNotifications.h"
#include "net/ControlRxTxImpl.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"

namespace zuvo {

using platform::Value;
using platform::ValueDict;

namespace {

constexpr const char* kTag = "control";
constexpr std::string_view kDoNotDisturbKey = "donotdisturbpref";

// Folds only the ASCII letters A to Z, whatever the locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The text after its first `count` characters (UTF-8 code points); empty when it is shorter.
std::string dropLeadingCharacters(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  while (count > 0 && pos < text.size()) {
    // Steps over one lead byte; the loop below then skips its continuation bytes (10xxxxxx), so a
    // character is never split.
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    --count;
  }
  // A count still above 0 means the text ran out. With a count of 3, "us#5551234" stops at
  // position 3 and gives "5551234"; "us#" gives an empty string.
  return count > 0 ? std::string() : text.substr(pos);
}

}  // namespace

// Only stores the reference: ControlRxTxImpl passes itself from its own initialiser list, before
// it is fully constructed. It must outlive the dispatcher.
ControlDispatcher::ControlDispatcher(ControlRxTxImpl& control) : control_(control) {}

ControlDispatcher::Handled ControlDispatcher::dispatch(wire::control::ZuvoMessage& envelope,
                                                       ConnectionState::Generation generation) {
  if (envelope.has_registerresps()) {
    // Ignored when this attempt has been replaced. The connection cycle later subtracts this time
    // from the monotonic clock to tell whether the connection lasted, so both must come from the
    // same clock.
    control_.state().markRegistered(generation, platform::currentClock().monotonic());
    control_.hooks().serverContactRecorder()->saveServerContactTime();
    platform::logInfo(kTag, "registered");
    return Handled::Registration;
  }
  if (envelope.has_sessionresps()) {
    handleSessionResponse(envelope.sessionresps());
    return Handled::SessionAnswer;
  }
  if (envelope.has_joinsessions()) {
    handleJoinSession(envelope.joinsessions());
    return Handled::JoinSession;
  }
  if (envelope.has_keepaliveresps()) {
    control_.hooks().serverContactRecorder()->saveServerContactTime();
    // Restarts the silence count by which the serving cycle drops a quiet connection. No other
    // payload handled here does so, chat messages included.
    control_.markServerContact();
    control_.sender().sendDailyUserEventIfDue();
    return Handled::KeepAlive;
  }
  if (envelope.has_endsessions()) {
    control_.hooks().sessionManager()->endSessionById(envelope.endsessions().sessionid());
    return Handled::EndSession;
  }
  if (envelope.has_chatmessage()) {
    handleChatMessage(envelope);
    return Handled::ChatMessage;
  }
  if (envelope.has_chatmessageack()) {
    control_.hooks().chatManager()->didReceiveMessageAck(std::move(*envelope.mutable_chatmessageack()));
    return Handled::ChatMessageAck;
  }
  if (envelope.has_storageresps()) {
    control_.hooks().chatManager()->didReceiveStorageResponse(std::move(*envelope.mutable_storageresps()));
    return Handled::StorageAnswer;
  }
  return Handled::Nothing;
}

void ControlDispatcher::handleSessionResponse(const wire::control::SessionRespS& response) {
  SessionAnswer& answer = control_.sessionAnswer();
  if (response.proceed()) {
    answer.storeProceed(response.sessionid(), response.udpserver(), response.destport());
  } else {
    const auto names = control_.hooks().contactNames();
    // Builds one line per unknown peer, a name or else the bare number, and then the fixed
    // sentence. An empty peer list leaves that sentence alone.
    std::string text;
    for (const std::string& peer : response.unknownpeers()) {
      // Entries are "cc#digits": the number follows the country code and "#".
      const std::string number = dropLeadingCharacters(peer, 3);
      text += names->lookupPhoneNumberAsFullName(number).value_or(number);
      text += "\n";
    }
    text += platform::localized(kContactsNotOnZuvoText);
    platform::NotificationCenter::defaultCenter().post(
        control_notifications::kContactsNotOnZuvo, nullptr,
        ValueDict{{std::string(control_notifications::kPeerRecommendationMsgKey), Value(std::move(text))}});
    answer.storeUnknownPeers();
  }
  // Must follow the store in both branches, so that an answer marked as received is already
  // complete.
  answer.markReceived();
}

std::vector<std::string> ControlDispatcher::callMembers(const wire::control::JoinSessionS& join,
                                                        const std::string& ownNumber) {
  const std::string& requester = join.requester().phonenumber();
  std::vector<std::string> members;
  members.reserve(static_cast<std::size_t>(join.grouplist_size()));
  for (const wire::control::GlobalizedNumber& entry : join.grouplist()) {
    // Keeps the order and the number of entries. With own number "200" and requester "100", the
    // group 200, 300 becomes 100, 300. A requester is not added when the own number is missing
    // from the group, and an empty own number matches only empty entries.
    members.push_back(equalsIgnoringCase(entry.phonenumber(), ownNumber) ? requester : entry.phonenumber());
  }
  return members;
}

void ControlDispatcher::handleJoinSession(const wire::control::JoinSessionS& join) {
  // Sent before the checks below, so a call that is not taken is acknowledged too.
  control_.sender().sendJoinSessionAck(join);
  platform::Analytics::logEvent("Call Incoming-JoinSession");
  const auto sessions = control_.hooks().sessionManager();
  if (sessions->isInSession()) {
    platform::logInfo(kTag, "incoming call while in a session: not taken");
    return;
  }
  // A preference that was never set counts as off.
  if (platform::Preferences::standard().boolForKey(kDoNotDisturbKey).value_or(false)) {
    platform::logInfo(kTag, "incoming call while do-not-disturb is on: not taken");
    return;
  }

  const std::string requester = join.requester().phonenumber();
  const std::vector<std::string> members = callMembers(join, PhoneContacts::getMyNumber().value_or(std::string()));
  std::string list;
  for (const std::string& m : members) list += (list.empty() ? "" : ", ") + m;
  platform::logInfo(kTag, "handleJoinSession  inTemp:(" + list + ")");

  sessions->startSession(join.sessionid(), join.serverhost(), join.serverport(), false, members);
  sessions->setButtonDown(false);

  const auto chats = control_.hooks().chatManager();
  // The chat is looked up from the received group list, not from members:
  // destinationStringsWithSource() leaves out the own number and adds the requester itself.
  const ChatSummary chat =
      chats->chatWithParticipantNumbers(chats->destinationStringsWithSource(join.requester(), join.grouplist()));
  ControlLocalNotification notification;
  // A chat without participant names shows the requester's number instead. Both choices are views,
  // so requester and chat must stay alive until the text is formatted.
  notification.alertBody = platform::formatString(
      platform::localized(kIncomingCallFormat),
      {chat.participantFullNames.empty() ? std::string_view(requester) : std::string_view(chat.participantFullNames)});
  notification.soundName = std::string(LocalNotificationPresenter::kDefaultSoundName);
  notification.userInfo = ValueDict{{"IncomingChatId", Value(chat.id)}, {"MissedChatType", Value(0LL)}};
  control_.hooks().notificationPresenter()->presentLocalNotificationNow(notification);
}

void ControlDispatcher::handleChatMessage(wire::control::ZuvoMessage& envelope) {
  wire::control::ChatMessage* message = envelope.mutable_chatmessage();
  const auto chats = control_.hooks().chatManager();
  // Has to come before the move below, which may empty the id and the sender read here. A chat
  // manager that acknowledges messages itself does so once it has stored them, so sending here as
  // well would acknowledge twice.
  if (!chats->acknowledgesChatMessages()) control_.sender().sendChatAck(message->msgid(), message->from());
  // Whole seconds only: a timestamp of 1999 ms becomes 1.
  const platform::Date sent{static_cast<double>(chatDateSeconds(envelope.timestamp()))};
  chats->didReceiveMessage(std::move(*message), sent);
  platform::Analytics::logEvent("Chat Incoming-Generic");
}

}  // namespace zuvo
