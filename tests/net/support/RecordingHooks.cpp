/*
 * Stands in for the collaborators of the control channel and keeps what it was called with, so
 * that a test can check it later. Calls append to vectors under each object's own mutex, and the
 * getters return copies, so a test can look at a result while other threads go on recording.
 * Discovery and the stream factory also steer the channel, by giving it an address and fake
 * streams.
 */
#include "tests/net/support/RecordingHooks.h"

#include <chrono>
#include <thread>

#include "contacts/PhoneContacts.h"
#include "net/ControlRxTxImpl.h"
#include "net/StandInChatManager.h"

namespace zuvo::testing {

namespace ctl = zuvo::wire::control;

std::vector<std::string> RecordingChatManager::destinationStringsWithSource(const ctl::GlobalizedNumber& source,
                                                                            const GlobalizedNumbers& destinations) {
  return StandInChatManager::peopleOfMessage(PhoneContacts::getMyNumber().value_or(""), source, destinations);
}

ChatSummary RecordingChatManager::chatWithParticipantNumbers(const std::vector<std::string>& numbers) {
  std::lock_guard l(mutex_);
  chatRequests_.push_back(numbers);
  // The id follows from the numbers and their order: "a" and "b" give "CHAT-a-b", "b" and "a" give
  // "CHAT-b-a", and an empty list gives "CHAT".
  std::string id = "CHAT";
  for (const auto& n : numbers) id += "-" + n;
  return {id, names_};
}

void RecordingChatManager::didReceiveMessage(ctl::ChatMessage message, platform::Date dateSent) {
  std::lock_guard l(mutex_);
  messages_.push_back({std::move(message), dateSent});
}

void RecordingChatManager::didReceiveMessageAck(ctl::ChatMessageAck ack) {
  std::lock_guard l(mutex_);
  acks_.push_back(std::move(ack));
}

void RecordingChatManager::didReceiveStorageResponse(ctl::StorageRespS response) {
  std::lock_guard l(mutex_);
  storage_.push_back(std::move(response));
}

void RecordingChatManager::setParticipantNames(std::string names) {
  std::lock_guard l(mutex_);
  names_ = std::move(names);
}

std::vector<RecordingChatManager::Received> RecordingChatManager::messages() const {
  std::lock_guard l(mutex_);
  return messages_;
}

std::vector<ctl::ChatMessageAck> RecordingChatManager::acks() const {
  std::lock_guard l(mutex_);
  return acks_;
}

std::vector<ctl::StorageRespS> RecordingChatManager::storageResponses() const {
  std::lock_guard l(mutex_);
  return storage_;
}

std::vector<std::vector<std::string>> RecordingChatManager::chatRequests() const {
  std::lock_guard l(mutex_);
  return chatRequests_;
}

std::optional<std::string> FakeContactNames::lookupPhoneNumberAsFullName(const std::string& strippedNumber) {
  std::lock_guard l(mutex_);
  // Recorded before the search, so lookups that find no name are listed too. The search needs an
  // exact match with a key of the map.
  lookups_.push_back(strippedNumber);
  auto it = names_.find(strippedNumber);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeContactNames::lookups() const {
  std::lock_guard l(mutex_);
  return lookups_;
}

void RecordingNotificationPresenter::presentLocalNotificationNow(const ControlLocalNotification& notification) {
  std::lock_guard l(mutex_);
  presented_.push_back(notification);
}

std::vector<ControlLocalNotification> RecordingNotificationPresenter::presented() const {
  std::lock_guard l(mutex_);
  return presented_;
}

ServerAddress FixedDiscovery::discoverControlServer(ControlRxTxImpl& control, bool force) {
  // These calls into the control object come before the lock, so none of their code runs while
  // mutex_ is held.
  control.markAlive();
  control.hooks().sessionManager()->setAllowSession(true);
  control.hooks().sessionManager()->setMessage("");
  std::lock_guard l(mutex_);
  // One entry per call, which is why calls() can return the size of this list.
  forces_.push_back(force);
  return {host_, port_};
}

void FixedDiscovery::setAddress(std::string host, std::int32_t port) {
  std::lock_guard l(mutex_);
  host_ = std::move(host);
  port_ = port;
}

int FixedDiscovery::calls() const {
  std::lock_guard l(mutex_);
  return static_cast<int>(forces_.size());
}

std::vector<bool> FixedDiscovery::forceFlags() const {
  std::lock_guard l(mutex_);
  return forces_;
}

ControlStreamFactory FakeStreamFactory::factory() {
  // The returned function holds only a weak reference, so it does not keep this object alive and
  // returns null once it is gone. The object must be owned by a shared_ptr; otherwise the weak
  // reference is empty from the start.
  std::weak_ptr<FakeStreamFactory> weak = weak_from_this();
  return [weak](const std::string& host, std::uint16_t port) -> std::shared_ptr<ControlStream> {
    auto self = weak.lock();
    if (!self) return nullptr;
    auto stream = std::make_shared<FakeControlStream>(host, port);
    std::lock_guard l(self->mutex_);
    // The shared reference kept here lets a test inspect a stream after the client has let go of
    // it.
    self->streams_.push_back(stream);
    return stream;
  };
}

std::size_t FakeStreamFactory::count() const {
  std::lock_guard l(mutex_);
  return streams_.size();
}

std::shared_ptr<FakeControlStream> FakeStreamFactory::stream(std::size_t index) const {
  std::lock_guard l(mutex_);
  return index < streams_.size() ? streams_[index] : nullptr;
}

std::shared_ptr<FakeControlStream> FakeStreamFactory::waitForStream(std::size_t index) const {
  // At least 1 ms for each of 2000 tries gives a limit of about two seconds or somewhat more. The
  // mutex is held only inside stream(), not during the sleep, so the factory can add streams
  // meanwhile.
  for (int i = 0; i < 2000; ++i) {
    if (auto s = stream(index); s && s->isOpened()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

}  // namespace zuvo::testing
