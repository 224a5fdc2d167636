#pragma once
// Recording fakes of the parts the control channel calls: chat manager, contacts' names, the
// server-contact record, local notifications, discovery and the stream factory.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/ContactNames.h"
#include "net/ControlChatManager.h"
#include "net/LocalNotificationPresenter.h"
#include "net/ServerContactRecorder.h"
#include "net/ServerDiscovery.h"
#include "tests/net/support/FakeControlStream.h"

namespace zuvo::testing {

class RecordingChatManager final : public ControlChatManager {
public:
  struct Received {
    wire::control::ChatMessage message;
    platform::Date dateSent;
  };

  std::vector<std::string> destinationStringsWithSource(const wire::control::GlobalizedNumber& source,
                                                        const GlobalizedNumbers& destinations) override;
  ChatSummary chatWithParticipantNumbers(const std::vector<std::string>& numbers) override;
  void didReceiveMessage(wire::control::ChatMessage message, platform::Date dateSent) override;
  void didReceiveMessageAck(wire::control::ChatMessageAck ack) override;
  void didReceiveStorageResponse(wire::control::StorageRespS response) override;
  bool acknowledgesChatMessages() const override { return acknowledgesItself_.load(); }

  // Whether this chat manager acknowledges received chat messages itself (default: no).
  void setAcknowledgesItself(bool value) { acknowledgesItself_.store(value); }
  void setParticipantNames(std::string names);
  std::vector<Received> messages() const;
  std::vector<wire::control::ChatMessageAck> acks() const;
  std::vector<wire::control::StorageRespS> storageResponses() const;
  std::vector<std::vector<std::string>> chatRequests() const;

private:
  mutable std::mutex mutex_;
  std::atomic<bool> acknowledgesItself_{false};
  std::string names_;
  std::vector<Received> messages_;
  std::vector<wire::control::ChatMessageAck> acks_;
  std::vector<wire::control::StorageRespS> storage_;
  std::vector<std::vector<std::string>> chatRequests_;
};

class FakeContactNames final : public ContactNames {
public:
  explicit FakeContactNames(std::map<std::string, std::string> names = {}) : names_(std::move(names)) {}
  std::optional<std::string> lookupPhoneNumberAsFullName(const std::string& strippedNumber) override;
  std::vector<std::string> lookups() const;

private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> names_;
  std::vector<std::string> lookups_;
};

class RecordingServerContactRecorder final : public ServerContactRecorder {
public:
  void saveServerContactTime() override { ++count_; }
  int count() const { return count_.load(); }

private:
  std::atomic<int> count_{0};
};

class RecordingNotificationPresenter final : public LocalNotificationPresenter {
public:
  void presentLocalNotificationNow(const ControlLocalNotification& notification) override;
  std::vector<ControlLocalNotification> presented() const;

private:
  mutable std::mutex mutex_;
  std::vector<ControlLocalNotification> presented_;
};

// Answers at once with a fixed address and allows sessions, as a discovery service would.
class FixedDiscovery final : public ServerDiscovery {
public:
  FixedDiscovery(std::string host, std::int32_t port) : host_(std::move(host)), port_(port) {}
  ServerAddress discoverControlServer(ControlRxTxImpl& control, bool force) override;
  void setAddress(std::string host, std::int32_t port);
  int calls() const;
  std::vector<bool> forceFlags() const;

private:
  mutable std::mutex mutex_;
  std::string host_;
  std::int32_t port_;
  std::vector<bool> forces_;
};

// Makes a FakeControlStream for every connection attempt and keeps them in order.
class FakeStreamFactory : public std::enable_shared_from_this<FakeStreamFactory> {
public:
  ControlStreamFactory factory();
  std::size_t count() const;
  std::shared_ptr<FakeControlStream> stream(std::size_t index) const;
  // Waits (in real time, bounded) until stream `index` exists and was opened; null when it was not.
  std::shared_ptr<FakeControlStream> waitForStream(std::size_t index) const;

private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeControlStream>> streams_;
};

}  // namespace zuvo::testing
