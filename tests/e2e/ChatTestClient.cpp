// chat_e2e_client: one headless ZuVO client for the end-to-end chat test. It runs the control
// channel and the chat manager in its own home against a control server given on the command line
// (no discovery service: the address goes into the home's settings as "controlHost"),
// reads commands on stdin and reports events on stdout, one line each:
//
//   commands: text <number> <words...> | photo <number> | video <number> | voice <number> | list | quit
//   events:   registered | sent <kind> <id> | delivered <id> | unconfirmed <id> | received <id>
//             | notification badge=<n> <alert> | message <chat> <id> <type> <status> <in|out> thumb=<0|1>
//               url=<0|1> text=<text> | end-list | bye | error <what>
//
// Outgoing videos are "exported" by copying the movie (this client has no video encoder).

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chat/ChatControlAdapter.h"
#include "chat/ChatManager.h"
#include "chat/ChatNotifications.h"
#include "contacts/PhoneContacts.h"
#include "net/ControlRxTx.h"
#include "net/ControlRxTxImpl.h"
#include "net/SettingsServerDiscovery.h"
#include "platform/base/Crypto.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/runloop/RunLoop.h"

using namespace zuvo;
using platform::RunLoop;

namespace {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Lines are printed from the main thread only, in the order they were handed over.
void sayOnMain(std::string line) {
  RunLoop::main().perform([line = std::move(line)] { say(line); });
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

class PrintingPresenter final : public LocalNotificationPresenter {
public:
  void presentLocalNotificationNow(const ControlLocalNotification& n) override {
    sayOnMain("notification badge=" + std::to_string(n.applicationIconBadgeNumber) + " " + oneLine(n.alertBody));
  }
};

bool writeSettings(const platform::HomeFolder& home, const std::string& controlHost) {
  nlohmann::json settings = nlohmann::json::object();
  if (auto text = platform::AtomicFile::read(home.settingsPath())) {
    try {
      settings = nlohmann::json::parse(*text);
    } catch (const std::exception&) {
      return false;
    }
  }
  settings["controlHost"] = controlHost;
  return platform::AtomicFile::write(home.settingsPath(), settings.dump());
}

platform::ui::Image solid(int w, int h, double r, double g, double b) {
  return platform::ui::Image::solid(w, h, platform::ui::Color::rgb(r, g, b));
}

// The chat screen's part: add the message to the chat, then send it from a thread of its own.
void send(const std::string& kind, const std::string& number, std::shared_ptr<ChatMediaMessage> message) {
  auto chat = ChatManager::instance().chatWithParticipantNumbers({number});
  chat->addMessage(message);
  say("sent " + kind + " " + std::to_string(message->Id()));
  std::thread([message, chat] { ChatManager::instance().sendMessage(message, chat); }).detach();
}

void list() {
  for (const auto& chat : ChatManager::instance().arrayOfChats()) {
    for (const auto& m : chat->messages()) {
      say("message " + chat->Id() + " " + std::to_string(m->Id()) + " " + std::to_string(static_cast<int>(m->type())) +
          " " + std::to_string(static_cast<int>(m->status())) + " " + (m->isOutgoing() ? "out" : "in") +
          " thumb=" + (m->thumbnail() || m->thumbnailFilePath() ? "1" : "0") + " url=" + (m->contentUrl() ? "1" : "0") +
          " text=" + oneLine(m->message().value_or(std::string())));
    }
  }
  say("end-list");
}

// One command; false to quit.
bool command(const std::string& line) {
  std::istringstream in(line);
  std::string verb, number;
  in >> verb >> number;
  if (verb == "quit") return false;
  if (verb == "list") {
    list();
  } else if (verb == "text" && !number.empty()) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    send("text", number, ChatMediaMessage::initWithMessage(rest, true));
  } else if (verb == "photo" && !number.empty()) {
    send("photo", number,
         ChatMediaMessage::initWithImageOrVideo(solid(48, 32, 1, 0.5, 0), solid(16, 16, 1, 0.5, 0), 0, true));
  } else if (verb == "video" && !number.empty()) {
    platform::Bytes movie(4000);
    for (auto& b : movie) b = static_cast<std::uint8_t>(platform::currentRandom().nextU64());
    send("video", number, ChatMediaMessage::initWithImageOrVideo(movie, solid(16, 16, 0, 0.5, 1), 2, true));
  } else if (verb == "voice" && !number.empty()) {
    send("voice", number, ChatMediaMessage::initWithAudio(platform::Bytes(29 * 25, 0x5a), 1, true));
  } else {
    say("error unknown command: " + oneLine(line));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string homePath, control, country = "us", number;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--home") homePath = argv[i + 1];
    if (key == "--control") control = argv[i + 1];
    if (key == "--country") country = argv[i + 1];
    if (key == "--number") number = argv[i + 1];
  }
  if (homePath.empty() || control.empty() || number.empty()) {
    std::fprintf(stderr, "usage: chat_e2e_client --home DIR --control HOST:PORT --number DIGITS [--country cc]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);

  platform::HomeFolder home{std::filesystem::path(homePath)};
  if (!home.create() || !writeSettings(home, control)) {
    std::fprintf(stderr, "chat_e2e_client: cannot prepare %s\n", homePath.c_str());
    return 1;
  }
  platform::HomeFolder::setCurrent(home);
  platform::Preferences::standard().open(home.preferencesPath());
  PhoneContacts::setMyCountryCode(country);
  PhoneContacts::setPhoneNumber(number);

  ChatMediaMessage::setVideoExporter(
      [](const std::filesystem::path& source, const std::filesystem::path& target, std::function<void(bool)> done) {
        std::error_code ec;
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
        done(!ec);
      });

  ChatManager& chats = ChatManager::instance();
  ControlRxTxImpl& channel = ControlRxTxImpl::shared();
  // One presenter for calls and chats: the chat manager uses the control channel's.
  channel.hooks().setNotificationPresenter(std::make_shared<PrintingPresenter>());
  channel.hooks().setChatManager(std::make_shared<ChatControlAdapter>(chats));
  // The control server named on the command line ("controlHost"), without a discovery service.
  channel.hooks().setDiscovery(std::make_shared<SettingsServerDiscovery>());

  auto& center = platform::NotificationCenter::defaultCenter();
  const std::pair<std::string_view, const char*> events[] = {
      {chat_notifications::kDidDeliverChat, "delivered"},
      {chat_notifications::kDidFailToConfirmChatDelivery, "unconfirmed"},
      {chat_notifications::kDidReceiveChat, "received"},
  };
  for (const auto& [name, word] : events) {
    center.addObserver(nullptr, name, nullptr, [word = std::string(word)](const platform::Notification& n) {
      sayOnMain(word + " " + std::to_string(chat_notifications::messageId(n).value_or(0)));
    });
  }

  RunLoop& loop = RunLoop::main();
  bool registered = false;
  auto watch = loop.addTimer(0.05, true, [&](platform::Timer&) {
    const bool now = channel.isRegistered();
    if (now && !registered) say("registered");
    registered = now;
  });

  bool quit = false;
  std::string pending;
  auto input = loop.addFdSource(STDIN_FILENO, platform::kFdReadable, [&](unsigned) {
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      quit = true;
      loop.stop();
      return;
    }
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; !quit && (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!command(line)) {
        quit = true;
        loop.stop();
      }
    }
  });

  ControlRxTx::instance().start();
  while (!quit) loop.runFor(1.0);

  input->remove();
  watch->invalidate();
  ControlRxTx::instance().shutdown(3.0);
  platform::Preferences::standard().synchronize();
  say("bye");
  return 0;
}
