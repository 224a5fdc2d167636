/*
 * Holds one conversation: its participants, its ordered messages and the dates it is sorted by.
 * Messages enter through addMessage, setMessages or restore, and ids_ mirrors their ids so that a
 * duplicate is found without a search. Participants, messages, ids and the push-to-talk date are
 * guarded by mutex_, and getters hand out copies, so callers can walk a list while another thread
 * adds to it. The message and participant objects themselves are shared, not copied. snapshot and
 * restore carry the whole state out and back in.
 */
#include "chat/Chat.h"

#include <algorithm>

#include "contacts/DateTimeUtilities.h"
#include "contacts/Md5HexString.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace zuvo {
namespace {

constexpr std::string_view kTag = "Chat";

// Case-insensitive, locale-aware order without numeric ordering. A collator serves one thread, so
// each thread keeps its own for the current locale. Texts the collation finds equal fall back to
// byte order, so the sorted result, and with it the chat id, never depends on the input order.
bool collatesBefore(const std::string& a, const std::string& b) {
  thread_local std::string locale;
  thread_local std::unique_ptr<platform::Collator> collator;
  // Read on each comparison, so a changed locale replaces this thread's collator the next time it
  // is used.
  const std::string current = platform::currentLocaleIdentifier();
  if (!collator || locale != current) {
    collator = std::make_unique<platform::Collator>(current, platform::Collator::Strength::Secondary);
    locale = current;
  }
  const int order = collator->compare(a, b);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace

Chat::Chat(std::string id, platform::Date dateCreated, Participants participants)
    : id_(std::move(id)), dateCreated_(dateCreated), participants_(std::move(participants)) {}

// Nulls go first because the loop reads each participant's number. The chat's id is derived from
// these numbers, so the same set of people leads to the same id.
std::shared_ptr<Chat> Chat::initWithParticipants(Participants participants) {
  std::erase(participants, nullptr);
  std::vector<std::string> numbers;
  numbers.reserve(participants.size());
  for (const auto& p : participants) numbers.push_back(p->phoneNumber());
  return initWithParticipants(std::move(participants), hashForParticipantNumbers(numbers));
}

// Takes the id as given, without checking it against the participants.
std::shared_ptr<Chat> Chat::initWithParticipants(Participants participants, std::string chatId) {
  std::erase(participants, nullptr);
  return std::shared_ptr<Chat>(
      new Chat(std::move(chatId), platform::Date{platform::currentClock().now()}, std::move(participants)));
}

// Rebuilds a chat from saved state. No lock is taken because nobody else can hold the new chat
// yet. The messages must not contain null: unlike setMessages, this does not filter them before
// reading their ids.
std::shared_ptr<Chat> Chat::restore(State state) {
  std::shared_ptr<Chat> chat(new Chat(std::move(state.Id), state.dateCreated, std::move(state.participants)));
  chat->messages_ = std::move(state.messages);
  chat->ids_.reserve(chat->messages_.size());
  for (const auto& m : chat->messages_) chat->ids_.insert(m->Id());
  chat->lastPTTDate_ = state.lastPTTDate;
  chat->hasUnread_.store(state.hasUnread);
  return chat;
}

// Numbers are canonicalized before sorting, so different spellings that canonicalize alike count
// as one number, and {B, A} hashes like {A, B}. The own number and country code feed into this
// step and can therefore affect the id.
std::string Chat::hashForParticipantNumbers(const std::vector<std::string>& numbers) {
  const auto ownNumber = PhoneContacts::getMyNumber();
  const auto ownCountry = PhoneContacts::getMyCountryCode();
  std::vector<std::string> stripped;
  stripped.reserve(numbers.size());
  for (const auto& n : numbers) stripped.push_back(PhoneContacts::canonicalize(n, ownNumber, ownCountry));
  std::sort(stripped.begin(), stripped.end(), collatesBefore);
  std::string joined;
  for (const auto& s : stripped) joined += s;
  return md5HexString(joined);
}

Chat::Participants Chat::participants() const {
  std::lock_guard lock(mutex_);
  return participants_;
}

// Replaces the list but keeps id_, which is not computed again from the new numbers.
void Chat::setParticipants(Participants participants) {
  std::erase(participants, nullptr);
  std::lock_guard lock(mutex_);
  participants_ = std::move(participants);
}

std::vector<std::string> Chat::participantNumbers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> numbers;
  numbers.reserve(participants_.size());
  for (const auto& p : participants_) numbers.push_back(p->phoneNumber());
  return numbers;
}

size_t Chat::numParticipants() const {
  std::lock_guard lock(mutex_);
  return participants_.size();
}

std::shared_ptr<ChatParticipant> Chat::participantAtIndex(size_t index) const {
  std::lock_guard lock(mutex_);
  return index < participants_.size() ? participants_[index] : nullptr;
}

std::string Chat::participantFullNamesAsString() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& p : participants_) {
    if (!out.empty()) out += ", ";
    out += p->fullName();
  }
  return out;
}

Chat::Messages Chat::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

// The id set is built before locking to keep the lock short, then swapped in together with the
// list so the two never disagree. Both counters advance here, while addMessage advances only
// messageChanges_, which tells a replacement from an append.
void Chat::setMessages(Messages messages) {
  std::erase(messages, nullptr);
  std::unordered_set<std::int32_t> ids;
  ids.reserve(messages.size());
  for (const auto& m : messages) ids.insert(m->Id());
  std::lock_guard lock(mutex_);
  messages_ = std::move(messages);
  ids_ = std::move(ids);
  ++messageChanges_;
  ++listReplacements_;
}

bool Chat::addMessage(std::shared_ptr<ChatMediaMessage> message) {
  if (!message) return false;
  const std::int32_t id = message->Id();
  std::lock_guard lock(mutex_);
  // One insert both tests and claims the id under the lock, so of two threads adding the same
  // message only one succeeds.
  if (!ids_.insert(id).second) {
    platform::logInfo(kTag, "Ignoring dup message:" + std::to_string(id));
    return false;
  }
  messages_.push_back(std::move(message));
  ++messageChanges_;
  return true;
}

bool Chat::holdsMessageId(std::int32_t id) const {
  std::lock_guard lock(mutex_);
  return ids_.count(id) != 0;
}

size_t Chat::numMessages() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

std::shared_ptr<ChatMediaMessage> Chat::messageAtIndex(size_t index) const {
  std::lock_guard lock(mutex_);
  return index < messages_.size() ? messages_[index] : nullptr;
}

// Compares by identity, not by id. The index holds only until the list is next replaced.
size_t Chat::indexOfMessage(const ChatMediaMessage* message) const {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (messages_[i].get() == message) return i;
  }
  return kNotFound;
}

// Covers both directions and leaves New messages alone, unlike markInterruptedSendsUnconfirmed.
// The returned count tells the caller whether anything changed.
size_t Chat::clearAllInTransitStatuses() {
  std::lock_guard lock(mutex_);
  size_t changed = 0;
  for (const auto& m : messages_) {
    if (m->status() == ChatMessageStatus::InTransit) {
      m->setStatus(ChatMessageStatus::Unconfirmed);
      ++changed;
    }
  }
  return changed;
}

size_t Chat::markInterruptedSendsUnconfirmed() {
  std::lock_guard lock(mutex_);
  size_t changed = 0;
  for (const auto& m : messages_) {
    const auto status = m->status();
    // An outgoing message still New or InTransit has no known outcome, so it becomes Unconfirmed;
    // incoming ones keep their status.
    if (m->isOutgoing() && (status == ChatMessageStatus::New || status == ChatMessageStatus::InTransit)) {
      m->setStatus(ChatMessageStatus::Unconfirmed);
      ++changed;
    }
  }
  return changed;
}

std::optional<platform::Date> Chat::lastPTTDate() const {
  std::lock_guard lock(mutex_);
  return lastPTTDate_;
}

void Chat::setLastPTTDate(std::optional<platform::Date> value) {
  std::lock_guard lock(mutex_);
  lastPTTDate_ = value;
}

// The caller must hold mutex_. The last message in the list counts as the newest, without
// comparing the others. With that message at 100, a push-to-talk date of 150 gives 150 and one of
// 80 gives 100; with neither, the creation date is used.
platform::Date Chat::mostRecentMessageDateLocked() const {
  std::optional<platform::Date> latest;
  if (!messages_.empty()) {
    latest = messages_.back()->dateSentOrReceived();
  } else {
    latest = lastPTTDate_;
  }
  if (lastPTTDate_ && latest && lastPTTDate_->secondsSince1970 > latest->secondsSince1970) latest = lastPTTDate_;
  return latest.value_or(dateCreated_);
}

platform::Date Chat::mostRecentMessageDate() const {
  std::lock_guard lock(mutex_);
  return mostRecentMessageDateLocked();
}

std::string Chat::mostRecentMessageDateString() const {
  return DateTimeUtilities::dateToLocalTimeString(mostRecentMessageDate());
}

// Returns -1 when this chat is the more recent, which puts it first. Each date is read under its
// own chat's lock, one after the other, so two threads comparing the same pair in opposite order
// cannot deadlock.
int Chat::mostRecentMessageDescendingCompare(const Chat& other) const {
  const double theirs = other.mostRecentMessageDate().secondsSince1970;
  const double mine = mostRecentMessageDate().secondsSince1970;
  if (theirs < mine) return -1;
  if (theirs > mine) return 1;
  return 0;
}

// One lock covers all the fields, so the list and dates belong to the same moment. The messages
// are shared with the live chat, and a later status change shows in the snapshot too.
Chat::State Chat::snapshot() const {
  std::lock_guard lock(mutex_);
  return State{id_, dateCreated_, participants_, messages_, lastPTTDate_, hasUnread_.load()};
}

}  // namespace zuvo
