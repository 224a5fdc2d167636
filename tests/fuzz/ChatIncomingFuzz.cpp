// Arbitrary received chat messages through the chat manager's incoming path: finding or making the
// chat of their people, every kind of message built, de-duplication, the announcement, the grouped
// save and the acknowledgement once on disk.
//
// Input: byte 0 holds flags (bit 0: the sender resends the message; bit 1: a photo or video gets the
// rest of the input as its preview), bytes 1-2 the length of the envelope (big-endian), then the
// envelope (a serialized ZuvoMessage; only one with a chat message goes on), then the preview bytes.
// No request leaves the process: the preview URL is taken out and the preview handed over directly.
//
// Checked: a message is announced at most once, a chat never holds two messages with one id, and
// every message a chat took is acknowledged once the saves are written.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "ProtoBuf/ProtobufLogging.h"
#include "ProtoBuf/ZuvoMessages.pb.h"
#include "chat/ChatControlLink.h"
#include "chat/ChatManager.h"
#include "chat/ChatNotifications.h"
#include "chat/ZuvoChatPair.h"
#include "contacts/PhoneContacts.h"
#include "net/LocalNotificationPresenter.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/runloop/RunLoop.h"

namespace {

namespace ctl = zuvo::wire::control;

void check(bool ok) {
  if (!ok) std::abort();
}

class AckCounter final : public zuvo::ChatControlLink {
public:
  zuvo::ControlSender::SendResult transmitChatMessage(const ctl::ZuvoMessage&) override {
    return zuvo::ControlSender::SendResult::Sent;
  }
  void sendStorageReq() override {}
  void sendRefresherAcks(const std::vector<std::string>&) override {}
  void sendChatAck(std::int32_t msgId, const ctl::GlobalizedNumber&) override {
    std::lock_guard lock(mutex_);
    acked_.insert(msgId);
  }
  std::set<std::int32_t> takeAcked() {
    std::lock_guard lock(mutex_);
    return std::exchange(acked_, {});
  }

private:
  std::mutex mutex_;
  std::set<std::int32_t> acked_;
};

class Silent final : public zuvo::LocalNotificationPresenter {
public:
  void presentLocalNotificationNow(const zuvo::ControlLocalNotification&) override {}
};

std::filesystem::path homePath() {
  return std::filesystem::temp_directory_path() / ("zuvo-fuzz-chat-incoming-" + std::to_string(::getpid()));
}

struct Environment {
  Environment() {
    zuvo::platform::setLogSink([](zuvo::platform::LogLevel, std::string_view, std::string_view) {});
    zuvo::wire::installProtobufLogHandler();
    scopedHome = std::make_unique<zuvo::platform::ScopedHome>(homePath());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(homePath(), ignored);
    });
    zuvo::PhoneContacts::setMyCountryCode("us");
    zuvo::PhoneContacts::setPhoneNumber("5551234567");
    manager = std::make_unique<zuvo::ChatManager>();
    manager->setControlLink(link);
    manager->setNotificationPresenter(std::make_shared<Silent>());
    zuvo::platform::NotificationCenter::defaultCenter().addObserver(
        this, zuvo::chat_notifications::kDidReceiveChat, nullptr, [this](const zuvo::platform::Notification& n) {
          if (const auto id = zuvo::chat_notifications::messageId(n)) announced.push_back(*id);
        });
  }

  std::unique_ptr<zuvo::platform::ScopedHome> scopedHome;
  std::shared_ptr<AckCounter> link = std::make_shared<AckCounter>();
  std::unique_ptr<zuvo::ChatManager> manager;
  std::vector<std::int32_t> announced;  // control thread and main thread are this thread here
};

Environment& environment() {
  static Environment* env = new Environment();
  return *env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t envelopeSize = std::min<std::size_t>(size - 3, (std::size_t(data[1]) << 8) | data[2]);
  ctl::ZuvoMessage envelope;
  if (!envelope.ParseFromArray(data + 3, static_cast<int>(envelopeSize))) return 0;
  if (!envelope.has_chatmessage()) return 0;
  const std::vector<std::uint8_t> preview(data + 3 + envelopeSize, data + size);

  Environment& env = environment();
  zuvo::ChatManager& manager = *env.manager;
  env.announced.clear();
  ctl::ChatMessage message = envelope.chatmessage();
  const bool media = message.has_mediatype() && (message.mediatype() == 20 || message.mediatype() == 30);
  message.clear_previewurl();  // nothing is fetched
  const zuvo::platform::Date sent{static_cast<double>(envelope.timestamp() / 1000)};

  const int times = (flags & 1) ? 2 : 1;
  for (int i = 0; i < times; ++i) {
    manager.didReceiveMessage(message, sent);
    zuvo::platform::RunLoop::main().runUntilIdle();  // photos and videos are delivered there
  }
  std::shared_ptr<zuvo::Chat> chat;
  for (const auto& c : manager.arrayOfChats()) {
    if (c->holdsMessageId(message.msgid())) chat = c;
  }
  if (media && (flags & 2) && chat) {
    // The preview of the resend arrives: decoded into a thumbnail, then refused as a duplicate.
    auto pair = zuvo::ZuvoChatPair::initWithChat(chat, message);
    const zuvo::platform::Bytes body(preview.begin(), preview.end());
    manager.didFinishMediaDownloadForChatPair(pair, &body, sent);
  }
  manager.waitForSaves();
  const auto acked = env.link->takeAcked();

  check(env.announced.size() <= 1);
  if (chat) {
    size_t same = 0;
    for (const auto& m : chat->messages()) same += m->Id() == message.msgid() ? 1 : 0;
    check(same == 1);
    check(acked.count(message.msgid()) == 1);
  }
  // Every chat goes again, so that the home stays small from one input to the next.
  for (const auto& c : manager.arrayOfChats()) manager.deleteChat(c->Id());
  std::error_code ignored;
  std::filesystem::remove_all(zuvo::ChatMediaMessage::getMediaFilesDirectory(), ignored);
  return 0;
}
