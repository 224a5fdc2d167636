// Incoming messages through the control channel's interface: chats found or made, every kind of
// message built, duplicates refused, the announcement and the local notification with the badge;
// photos and videos after their preview download from the storage stand-in, kept also when it fails.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "chat/ApplicationNotificationPresenter.h"
#include "chat/ChatControlAdapter.h"
#include "chat/ChatImageCodec.h"
#include "chat/ChatJournal.h"
#include "chat/ChatPreviewThumbnail.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "services/StorageStandIn.h"
#include "tests/chat/ChatManagerFixture.h"

namespace zuvo::testing {
namespace {

namespace notes_ = chat_notifications;
using platform::Bytes;
using platform::ui::Image;
using Type = ChatMessageType;

constexpr double kSentAt = 1'700'000'000.0;

wire::control::ChatMessage incoming(std::int32_t id, std::optional<std::int32_t> mediaType,
                                    const std::string& from = kPeer, std::vector<std::string> to = {kOwnNumber}) {
  wire::control::ChatMessage m;
  m.set_msgid(id);
  *m.mutable_from() = usNumber(from);
  for (const auto& n : to) *m.add_to() = usNumber(n);
  m.set_message(mediaType && *mediaType != 0 && *mediaType != -1 ? "Please upgrade to the newest version of ZuVO"
                                                                 : "hi there");
  if (mediaType) m.set_mediatype(*mediaType);
  return m;
}

class ChatIncomingTest : public ChatManagerFixture {
protected:
  std::shared_ptr<Chat> chatOf(const std::vector<std::string>& numbers) {
    return manager->getChat(Chat::hashForParticipantNumbers(numbers));
  }
  void receive(const wire::control::ChatMessage& m) { adapter.didReceiveMessage(m, platform::Date{kSentAt}); }

  platform::AnalyticsRecorder analytics;
  ChatControlAdapter adapter{*manager};
};

TEST_F(ChatIncomingTest, EachKindOfMessageIsBuiltAsItsTypeSays) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> mediaType;
    std::optional<Type> type;  // nullopt: ignored
    const char* event;         // nullptr: none
  };
  const Case cases[] = {
      {"absent", std::nullopt, Type::Text, nullptr},
      {"text", 0, Type::Text, "Chat Incoming-Text"},
      {"minus one", -1, Type::Text, "Chat Incoming-Text"},
      {"voice", 11, Type::VoiceNote, "Chat Incoming-Audio"},
      {"unknown", 40, std::nullopt, "Chat Recevied-Unknown-Type"},
  };
  std::int32_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto events = analytics.names().size();
    auto wire = incoming(++id, c.mediaType);
    wire.set_url("http://127.0.0.1:9/objects/voice");
    wire.set_length(4);
    receive(wire);
    auto chat = chatOf({kPeer});
    ASSERT_TRUE(chat);  // made and saved even for an ignored message
    const auto added = chat->numMessages() > 0 ? chat->messages().back() : nullptr;
    const auto names = analytics.names();
    const std::vector<std::string> newEvents(names.begin() + static_cast<std::ptrdiff_t>(events), names.end());
    EXPECT_EQ(std::count(newEvents.begin(), newEvents.end(), c.event ? c.event : "Chat Incoming-Text"),
              c.event ? 1 : 0);
    if (!c.type) {
      EXPECT_TRUE(!added || added->Id() != id);
      continue;
    }
    ASSERT_TRUE(added && added->Id() == id);
    EXPECT_EQ(added->type(), *c.type);
    EXPECT_EQ(added->status(), ChatMessageStatus::Received);
    EXPECT_FALSE(added->isOutgoing());
    EXPECT_EQ(added->dateSentOrReceived(), platform::Date{kSentAt});
    EXPECT_EQ(added->fromName(), kPeer);
    if (*c.type == Type::Text) {
      EXPECT_EQ(added->message(), "hi there");
      EXPECT_FALSE(added->contentUrl());
      EXPECT_FALSE(added->unheardAudio());
    } else {
      EXPECT_FALSE(added->message());
      EXPECT_EQ(added->contentUrl(), "http://127.0.0.1:9/objects/voice");
      EXPECT_EQ(added->contentLength(), 4);
      EXPECT_TRUE(added->unheardAudio());
    }
  }
  EXPECT_TRUE(std::filesystem::exists(home.chatsFolder() / (chatOf({kPeer})->Id() + ".chat")));
  EXPECT_EQ(notes.count(notes_::kDidReceiveChat), 4u);
  EXPECT_EQ(presenter->shown().size(), 4u);
}

TEST_F(ChatIncomingTest, ANewMessageIsAnnouncedSavedAndShownWithTheUnreadBadgeOnce) {
  manager->chatWithParticipantNumbers({"5550000009"})->setHasUnread(true);
  receive(incoming(7, 0));
  receive(incoming(7, 0));  // the sender's resend
  auto chat = chatOf({kPeer});
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->numMessages(), 1u);
  EXPECT_EQ(chat->participantAtIndex(0)->fullName(), kPeer);  // unknown: named by the number
  ASSERT_EQ(notes.count(notes_::kDidReceiveChat), 1u);
  const auto n = *notes.last(notes_::kDidReceiveChat);
  EXPECT_EQ(notes_::messageId(n), 7);
  EXPECT_EQ(notes_::chatId(n), chat->Id());
  ASSERT_EQ(presenter->shown().size(), 1u);
  const auto shown = presenter->shown()[0];
  EXPECT_EQ(shown.alertBody, std::string("Incoming ZuVO chat from ") + kPeer + "\n");
  EXPECT_EQ(shown.soundName, "default");
  EXPECT_EQ(shown.applicationIconBadgeNumber, 2);  // the other unread chat and this one
  EXPECT_EQ(shown.userInfo.at("IncomingChatId"), platform::Value(chat->Id()));
  EXPECT_EQ(shown.userInfo.at("MissedChatType"), platform::Value(1));

  // Each of the two is acknowledged to its sender once the message is on disk.
  manager->waitForSaves();
  ASSERT_EQ(link->acks().size(), 2u);
  for (const auto& [id, to] : link->acks()) {
    EXPECT_EQ(id, 7);
    EXPECT_EQ(to.countrycode(), "us");
    EXPECT_EQ(to.phonenumber(), kPeer);
  }
  ChatManager reloaded;
  ASSERT_TRUE(reloaded.getChat(chat->Id()));
  EXPECT_EQ(reloaded.getChat(chat->Id())->numMessages(), 1u);
}

TEST_F(ChatIncomingTest, AGroupMessageBelongsToTheChatOfTheOtherMembers) {
  // The own number written with the country code is still recognised and left out.
  receive(incoming(9, 0, "5550000001", {"+1 555 123 4567", "5550000003"}));
  auto chat = chatOf({"5550000003", "5550000001"});
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->numMessages(), 1u);
  EXPECT_EQ(manager->numChats(), 1u);
  // The control channel's view of a chat: its id and names.
  const auto summary = adapter.chatWithParticipantNumbers({"5550000001", "5550000003"});
  EXPECT_EQ(summary.id, chat->Id());
  EXPECT_EQ(summary.participantFullNames, "5550000003, 5550000001");  // in the order of the message
}

// A message is acknowledged only once it is on disk. While the store fails nothing is acknowledged
// and the failure is logged; the sender's resend, once the store works again, stores it and is
// acknowledged, without announcing the message a second time.
TEST_F(ChatIncomingTest, AMessageThatCannotBeStoredIsNotAcknowledgedAndItsResendIsStored) {
  struct Case {
    const char* name;
    const char* peer;
    std::function<void(const std::filesystem::path& archive)> fail;
    std::function<void(const std::filesystem::path& archive)> heal;
  };
  const auto chats = home.chatsFolder();
  const Case cases[] = {
      {"archive is a folder", "5550000011",
       [](const std::filesystem::path& archive) { std::filesystem::create_directories(archive / "in-the-way"); },
       [](const std::filesystem::path& archive) { std::filesystem::remove_all(archive); }},
      {"chats folder is a file", "5550000012",
       [&](const std::filesystem::path&) {
         std::filesystem::remove_all(chats);
         TempDir::writeFile(chats, "not a folder");
       },
       [&](const std::filesystem::path&) { std::filesystem::remove(chats); }},
  };
  std::int32_t id = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    const std::string chatId = Chat::hashForParticipantNumbers({c.peer});
    const auto archive = chats / (chatId + ".chat");
    const auto acksBefore = link->acks().size();
    const auto announced = notes.count(notes_::kDidReceiveChat);
    c.fail(archive);
    platform::LogCapture log;
    receive(incoming(id, 0, c.peer));
    manager->waitForSaves();
    EXPECT_EQ(link->acks().size(), acksBefore) << "acknowledged although not on disk";
    EXPECT_TRUE(log.contains("not acknowledged"));
    ASSERT_TRUE(manager->getChat(chatId));
    EXPECT_TRUE(manager->getChat(chatId)->holdsMessageId(id));  // shown, in memory
    EXPECT_EQ(notes.count(notes_::kDidReceiveChat), announced + 1);

    c.heal(archive);
    receive(incoming(id, 0, c.peer));  // the sender's resend
    manager->waitForSaves();
    ASSERT_EQ(link->acks().size(), acksBefore + 1);
    EXPECT_EQ(link->acks().back().first, id);
    EXPECT_EQ(link->acks().back().second.phonenumber(), c.peer);
    EXPECT_EQ(notes.count(notes_::kDidReceiveChat), announced + 1);
    ChatManager reloaded;
    ASSERT_TRUE(reloaded.getChat(chatId));
    EXPECT_TRUE(reloaded.getChat(chatId)->holdsMessageId(id));

    // A further resend of the stored message is acknowledged again and changes nothing.
    receive(incoming(id, 0, c.peer));
    manager->waitForSaves();
    EXPECT_EQ(link->acks().size(), acksBefore + 2);
    EXPECT_EQ(manager->getChat(chatId)->numMessages(), 1u);
  }
}

// Reports each acknowledgement of received messages through a pipe.
class PipeLink final : public ChatControlLink {
public:
  explicit PipeLink(int fd) : fd_(fd) {}
  ControlSender::SendResult transmitChatMessage(const wire::control::ZuvoMessage&) override {
    return ControlSender::SendResult::Sent;
  }
  void sendStorageReq() override {}
  void sendRefresherAcks(const std::vector<std::string>&) override {}
  void sendChatAck(std::int32_t msgId, const wire::control::GlobalizedNumber&) override {
    if (::write(fd_, &msgId, sizeof msgId) != sizeof msgId) ::_exit(3);
  }

private:
  int fd_;
};

constexpr const char* kKillPeer = "5550000021";

// The receiving process of the kill test below, started by it as a process of its own (never run
// otherwise): takes a flood of messages in the home it is given until it is killed.
TEST(ChatIncomingKillChild, DISABLED_ReceivesUntilKilled) {
  const char* root = std::getenv("ZUVO_KILL_CHILD_HOME");
  const char* fd = std::getenv("ZUVO_KILL_CHILD_FD");
  const char* first = std::getenv("ZUVO_KILL_CHILD_FIRST");
  if (!root || !fd || !first) GTEST_SKIP() << "started only by the kill test";
  platform::ScopedHome home{std::filesystem::path(root)};
  ChatManager receiver;
  receiver.setControlLink(std::make_shared<PipeLink>(std::atoi(fd)));
  receiver.setNotificationPresenter(std::make_shared<RecordingPresenter>());
  const std::int32_t from = std::atoi(first);
  for (std::int32_t id = from; id < from + 20000; ++id) {
    receiver.didReceiveMessage(incoming(id, 0, kKillPeer), platform::Date{kSentAt});
  }
  receiver.waitForSaves();
  ::_exit(0);
}

// Killed at any moment, the receiving process never loses a message it acknowledged: a process of
// its own takes a flood of messages and reports each acknowledgement through a pipe; it is killed
// after a number of them, and every acknowledged message is then in the archive or its journal.
// The chat grows from round to round, past the size from which its saves go to the journal.
TEST_F(ChatIncomingTest, AKillNeverLosesAnAcknowledgedMessage) {
  const std::string chatId = Chat::hashForParticipantNumbers({kKillPeer});
  std::int32_t next = 1000;
  for (const int killAfter : {1, 40, 160, 600, 2500}) {
    SCOPED_TRACE(killAfter);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::int32_t first = next;
    next += 100000;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("ZUVO_KILL_CHILD_HOME=" + home.root().string());
    env.push_back("ZUVO_KILL_CHILD_FD=" + std::to_string(fds[1]));
    env.push_back("ZUVO_KILL_CHILD_FIRST=" + std::to_string(first));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ChatIncomingKillChild.DISABLED_ReceivesUntilKilled";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ASSERT_EQ(spawned, 0);
    std::vector<std::int32_t> acked;
    std::int32_t id = 0;
    // Bounded: the child ends by itself after its last message.
    while (static_cast<int>(acked.size()) < killAfter && ::read(fds[0], &id, sizeof id) == sizeof id) {
      acked.push_back(id);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    while (::read(fds[0], &id, sizeof id) == sizeof id) acked.push_back(id);  // sent before the kill
    ::close(fds[0]);
    ASSERT_GE(static_cast<int>(acked.size()), killAfter);

    ChatManager reloaded;
    const auto chat = reloaded.getChat(chatId);
    ASSERT_TRUE(chat);
    for (const std::int32_t a : acked) EXPECT_TRUE(chat->holdsMessageId(a)) << "acknowledged " << a << " is lost";
    // The start folded any journal into the archive.
    EXPECT_FALSE(std::filesystem::exists(ChatJournal::pathFor(*chat->archivePath())));
    if (killAfter == 2500) {
      EXPECT_GE(std::filesystem::file_size(*chat->archivePath()), Chat::kJournalFromBytes);
    }
  }
}

// A message of a kind that is ignored keeps nothing and is acknowledged at once.
TEST_F(ChatIncomingTest, AnIgnoredKindIsAcknowledgedAtOnce) {
  receive(incoming(41, 40));
  EXPECT_EQ(link->ackedIds(), (std::vector<std::int32_t>{41}));
  EXPECT_EQ(chatOf({kPeer})->numMessages(), 0u);
}

// The application's presenter, used from the control thread, shows the notification on the main
// thread with the badge.
TEST_F(ChatIncomingTest, TheApplicationPresenterShowsTheNotificationWithItsBadge) {
  platform::ui::Application app;
  app.setApplicationState(platform::ui::ApplicationState::Background);
  manager->setNotificationPresenter(std::make_shared<ApplicationNotificationPresenter>());
  std::thread control([&] { receive(incoming(11, 0)); });
  control.join();
  ASSERT_TRUE(pumpUntil([&] { return app.deliveredLocalNotifications().size() == 1; }));
  EXPECT_EQ(app.deliveredLocalNotifications()[0].alertBody, std::string("Incoming ZuVO chat from ") + kPeer + "\n");
  EXPECT_EQ(app.applicationIconBadgeNumber(), 1);
}

class ChatIncomingMediaTest : public ChatIncomingTest {
protected:
  ChatIncomingMediaTest() {
    std::string error;
    if (!storage.start(error)) ADD_FAILURE() << "storage stand-in: " << error;
  }
  ~ChatIncomingMediaTest() override { storage.stop(); }

  // Stores `body` in the stand-in and returns its URL.
  std::string stored(const std::string& body) {
    const std::string url = storage.newObjectUrl();
    platform::HttpRequest put;
    put.method = platform::HttpMethod::Put;
    put.url = url;
    put.headers = {
        {"Connection", "close"}, {"User-Agent", "DarirOravoZavudu"}, {"Content-Type", "application/octet-stream"}};
    put.body = body;
    int status = -1;
    manager->httpClient()->start(
        put, [&](const platform::HttpResponse& r) { status = r.status; },
        [&](const platform::HttpResponse&) { status = 0; });
    EXPECT_TRUE(pumpUntil([&] { return status != -1; }));
    EXPECT_EQ(status, 200);
    return url;
  }
  static std::string png(const Image& image) {
    const auto bytes = ChatImageCodec::pngData(image);
    return std::string(bytes->begin(), bytes->end());
  }
  size_t gets() {
    size_t n = 0;
    for (const auto& r : storage.requests()) n += r.method == "GET" ? 1 : 0;
    return n;
  }
  std::shared_ptr<ChatMediaMessage> receivedMedia(const wire::control::ChatMessage& m) {
    receive(m);
    std::shared_ptr<ChatMediaMessage> out;
    pumpUntil([&] {
      auto chat = chatOf({kPeer});
      if (chat && chat->numMessages() > 0) out = chat->messages().back();
      return out && out->Id() == m.msgid();
    });
    return out && out->Id() == m.msgid() ? out : nullptr;
  }

  services::StorageStandIn storage;
};

TEST_F(ChatIncomingMediaTest, APhotoOrVideoIsAddedWithTheThumbnailOfItsPreview) {
  const std::string preview = stored(png(Image::solid(120, 80, platform::ui::Color::rgb(0, 0.5, 1))));
  for (const std::int32_t mediaType : {20, 30}) {
    SCOPED_TRACE(mediaType);
    auto wire = incoming(mediaType, mediaType);
    wire.set_url("http://127.0.0.1:9/objects/content");
    wire.set_previewurl(preview);
    wire.set_length(12);
    const auto m = receivedMedia(wire);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), mediaType == 30 ? Type::Video : Type::Image);
    EXPECT_EQ(m->contentUrl(), "http://127.0.0.1:9/objects/content");
    EXPECT_EQ(m->thumbnailUrl(), preview);
    EXPECT_EQ(m->contentLength(), 12);
    EXPECT_EQ(m->status(), ChatMessageStatus::Received);
    const auto thumb = m->thumbnail();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 64);
    EXPECT_EQ(thumb->height(), 64);
    EXPECT_EQ(thumb->pixelAt(0, 0) >> 24, 0u);      // a rounded corner is transparent
    EXPECT_EQ(thumb->pixelAt(32, 32) >> 24, 255u);  // the middle is the picture
    EXPECT_EQ(thumb->pixelAt(32, 32), Image::solid(1, 1, platform::ui::Color::rgb(0, 0.5, 1)).pixelAt(0, 0));
  }
  EXPECT_EQ(notes.count(notes_::kDidReceiveChat), 2u);
  EXPECT_EQ(presenter->shown().size(), 2u);
  // The same photo again is fetched, then refused by the chat.
  auto again = incoming(20, 20);
  again.set_previewurl(preview);
  receive(again);
  ASSERT_TRUE(pumpUntil([&] { return gets() == 3; }));
  pumpFor(50);
  EXPECT_EQ(notes.count(notes_::kDidReceiveChat), 2u);
  // The photo, the video and the resend are each acknowledged once stored.
  manager->waitForSaves();
  EXPECT_EQ(link->ackedIds(), (std::vector<std::int32_t>{20, 30, 20}));
}

// A preview that cannot be had leaves the message in its chat without a thumbnail; it is stored and
// acknowledged like any other.
TEST_F(ChatIncomingMediaTest, APhotoWhosePreviewFailsIsStillKept) {
  struct Case {
    const char* name;
    std::optional<std::string> previewUrl;
    size_t expectedGets;
  };
  const Case cases[] = {
      {"missing object", storage.newObjectUrl(), 2},
      {"not an image", stored("garbage, not a picture"), 1},
      {"no preview url", std::nullopt, 0},
      {"not http", "file:///etc/passwd", 0},
      {"nobody listens", "http://127.0.0.1:1/objects/none", 0},
  };
  std::int32_t id = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = gets();
    auto wire = incoming(++id, 20);
    wire.set_url("http://127.0.0.1:9/objects/content");
    if (c.previewUrl) wire.set_previewurl(*c.previewUrl);
    const auto m = receivedMedia(wire);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->thumbnail());
    EXPECT_EQ(m->thumbnailUrl(), c.previewUrl);
    EXPECT_EQ(m->contentUrl(), "http://127.0.0.1:9/objects/content");
    EXPECT_EQ(gets() - before, c.expectedGets);
  }
  manager->waitForSaves();
  EXPECT_EQ(link->acks().size(), std::size(cases));
  ChatManager reloaded;
  EXPECT_EQ(reloaded.getChat(chatOf({kPeer})->Id())->numMessages(), std::size(cases));
}

// A preview server on loopback that answers every request with headers at once and then one byte
// every 50 ms, for at most 20 s (less once stopped).
class DribblingServer {
public:
  DribblingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DribblingServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/objects/preview"; }
  int connections() const { return connections_; }

private:
  void serve() {
    std::vector<int> clients;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) == 1) {
        const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          ++connections_;
          char request[4096];
          (void)!::recv(c, request, sizeof request, 0);
          const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
          (void)!::send(c, head.data(), head.size(), MSG_NOSIGNAL);
          clients.push_back(c);
        }
      }
      for (int c : clients) (void)!::send(c, "z", 1, MSG_NOSIGNAL);
    }
    for (int c : clients) ::close(c);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A preview server that sends a byte now and then holds the message no longer than the preview wait:
// it is then stored and acknowledged without a thumbnail, long before the sender would send it again.
TEST_F(ChatIncomingMediaTest, APreviewThatTricklesInDoesNotHoldTheMessage) {
  DribblingServer dribbler;
  auto wire = incoming(700, 20);
  wire.set_url("http://127.0.0.1:9/objects/content");
  wire.set_previewurl(dribbler.url());
  receive(wire);
  ASSERT_TRUE(pumpUntil([&] { return dribbler.connections() > 0; }));
  pumpFor(100);
  EXPECT_EQ(notes.count(notes_::kDidReceiveChat), 0u) << "the preview is still on its way";
  advance(ChatManager::kPreviewWaitSeconds - 0.1);
  EXPECT_EQ(notes.count(notes_::kDidReceiveChat), 0u);
  advance(0.1);
  EXPECT_EQ(notes.count(notes_::kDidReceiveChat), 1u);
  const auto chat = chatOf({kPeer});
  ASSERT_TRUE(chat);
  ASSERT_EQ(chat->numMessages(), 1u);
  const auto m = chat->messages().back();
  EXPECT_EQ(m->Id(), 700);
  EXPECT_FALSE(m->thumbnail());
  EXPECT_EQ(m->thumbnailUrl(), dribbler.url()) << "kept, so the preview can be fetched again";
  manager->waitForSaves();
  EXPECT_EQ(link->ackedIds(), (std::vector<std::int32_t>{700}));
  pumpFor(100);
  EXPECT_EQ(notes.count(notes_::kDidReceiveChat), 1u) << "the cancelled download adds nothing later";
}

TEST(ChatPreviewThumbnailTest, APreviewThatClaimsAHugeSizeIsNotDecoded) {
  auto bytes = ChatImageCodec::pngData(Image::solid(4, 4, platform::ui::Color::black()));
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(ChatPreviewThumbnail::thumbnailFromPreview(*bytes));
  // Width and height in the header chunk: 100000 x 100000.
  for (size_t at : {16u, 20u}) {
    (*bytes)[at] = 0x00;
    (*bytes)[at + 1] = 0x01;
    (*bytes)[at + 2] = 0x86;
    (*bytes)[at + 3] = 0xa0;
  }
  EXPECT_FALSE(ChatPreviewThumbnail::thumbnailFromPreview(*bytes));
  EXPECT_FALSE(ChatPreviewThumbnail::thumbnailFromPreview(Bytes{}));
  EXPECT_FALSE(ChatPreviewThumbnail::thumbnailFromPreview(Bytes(10, 0x89)));
}

}  // namespace
}  // namespace zuvo::testing
