#pragma once
// A chat manager over a fresh home with a manual clock, a recording control link and a recording
// notification presenter, and the helpers the sending, media and incoming tests share.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "chat/ChatControlLink.h"
#include "chat/ChatManager.h"
#include "chat/ChatNotifications.h"
#include "net/LocalNotificationPresenter.h"
#include "platform/base/Clock.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/runloop/RunLoop.h"
#include "tests/chat/ChatTestHome.h"
#include "tests/support/RunLoopPump.h"

namespace zuvo::testing {

// Records what the chat manager writes to the control channel.
class FakeChatLink final : public ChatControlLink {
public:
  struct Write {
    double at;  // monotonic time of the write
    wire::control::ZuvoMessage envelope;
  };

  ControlSender::SendResult transmitChatMessage(const wire::control::ZuvoMessage& envelope) override {
    std::lock_guard lock(mutex_);
    writes_.push_back({platform::currentClock().monotonic(), envelope});
    return result_;
  }
  void sendStorageReq() override {
    std::lock_guard lock(mutex_);
    storageRequests_.push_back(platform::currentClock().monotonic());
  }
  void sendRefresherAcks(const std::vector<std::string>& numbers) override {
    std::lock_guard lock(mutex_);
    refreshers_.push_back(numbers);
  }

  void sendChatAck(std::int32_t msgId, const wire::control::GlobalizedNumber& to) override {
    std::lock_guard lock(mutex_);
    acks_.push_back({msgId, to});
  }

  void setResult(ControlSender::SendResult result) {
    std::lock_guard lock(mutex_);
    result_ = result;
  }
  std::vector<Write> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::vector<double> storageRequests() const {
    std::lock_guard lock(mutex_);
    return storageRequests_;
  }
  std::vector<std::vector<std::string>> refreshers() const {
    std::lock_guard lock(mutex_);
    return refreshers_;
  }
  // Acknowledgements of received messages, in the order sent.
  std::vector<std::pair<std::int32_t, wire::control::GlobalizedNumber>> acks() const {
    std::lock_guard lock(mutex_);
    return acks_;
  }
  std::vector<std::int32_t> ackedIds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::int32_t> ids;
    for (const auto& a : acks_) ids.push_back(a.first);
    return ids;
  }

private:
  mutable std::mutex mutex_;
  ControlSender::SendResult result_ = ControlSender::SendResult::Sent;
  std::vector<Write> writes_;
  std::vector<double> storageRequests_;
  std::vector<std::vector<std::string>> refreshers_;
  std::vector<std::pair<std::int32_t, wire::control::GlobalizedNumber>> acks_;
};

class RecordingPresenter final : public LocalNotificationPresenter {
public:
  void presentLocalNotificationNow(const ControlLocalNotification& n) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(n);
  }
  std::vector<ControlLocalNotification> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<ControlLocalNotification> shown_;
};

inline constexpr const char* kOwnNumber = "5551234567";
inline constexpr const char* kPeer = "5550000002";

// The wire number of a person in the own country.
inline wire::control::GlobalizedNumber usNumber(const std::string& number) {
  wire::control::GlobalizedNumber n;
  n.set_countrycode("us");
  n.set_phonenumber(number);
  return n;
}

inline wire::control::ChatMessageAck ackOf(std::int32_t id, const std::string& from = kPeer) {
  wire::control::ChatMessageAck ack;
  ack.set_msgid(id);
  *ack.mutable_from() = usNumber(from);
  *ack.mutable_to() = usNumber(kOwnNumber);
  return ack;
}

class ChatManagerFixture : public ::testing::Test {
protected:
  ChatManagerFixture() {
    manager = std::make_unique<ChatManager>();
    manager->setControlLink(link);
    manager->setNotificationPresenter(presenter);
  }
  ~ChatManagerFixture() override {
    manager.reset();
    platform::RunLoop::main().runUntilIdle();
  }

  // Steps the manual clock, firing main-loop timers at their times.
  void advance(double seconds) { advanceAndRun(*clock, seconds); }
  // Turns the main loop (real time, 1 ms a turn) until `done` holds; at most 5000 turns.
  static bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
      platform::RunLoop::main().runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Turns the main loop for about `ms` milliseconds of real time (lets stray answers arrive).
  static void pumpFor(int ms) {
    for (int i = 0; i < ms; ++i) {
      platform::RunLoop::main().runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::shared_ptr<ChatMediaMessage> outgoingText(const std::string& text, const std::shared_ptr<Chat>& chat) {
    auto m = ChatMediaMessage::initWithMessage(text, true);
    chat->addMessage(m);
    return m;
  }

  ChatTestHome home{"us", kOwnNumber};
  platform::ScopedManualClock clock;
  std::shared_ptr<FakeChatLink> link = std::make_shared<FakeChatLink>();
  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  platform::NotificationRecorder notes{{std::string(chat_notifications::kDidDeliverChat),
                                        std::string(chat_notifications::kDidFailToConfirmChatDelivery),
                                        std::string(chat_notifications::kDidReceiveChat)}};
  std::unique_ptr<ChatManager> manager;
};

}  // namespace zuvo::testing
