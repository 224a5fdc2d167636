// chat_fixture: fills a client home folder with saved chats, through the client's own chat code
// (the same model, archive and files the client writes), for the chat-load benchmark and for trying
// a start with many chats by hand.
//
//   chat_fixture --home DIR [--chats N] [--messages M]
//
// Each chat has one other person; its messages alternate between sent (delivered) and received
// short texts. The own number and country go into the home's preferences, as onboarding leaves them.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chat/Chat.h"
#include "chat/ChatMediaMessage.h"
#include "chat/ChatParticipant.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"

namespace {

using namespace zuvo;

constexpr const char* kOwnNumber = "5550000000";

int usage() {
  std::fputs("usage: chat_fixture --home DIR [--chats N] [--messages M]\n", stderr);
  return 2;
}

// A few short texts of the lengths people write.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = {"ok",
                                             "On my way, ten minutes",
                                             "Did you see the message from this morning?",
                                             "Sure, see you at noon by the station",
                                             "Thanks!",
                                             "Can you call me when you are free? It is about Saturday."};
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  long chats = 1000;
  long messages = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--home") {
      home = argv[++i];
    } else if (arg == "--chats") {
      chats = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--messages") {
      messages = std::strtol(argv[++i], nullptr, 10);
    } else {
      return usage();
    }
  }
  if (home.empty() || chats < 0 || messages < 0) return usage();

  platform::setMinLogLevel(platform::LogLevel::Warning);
  platform::ScopedHome scoped{std::filesystem::path(home)};
  PhoneContacts::setMyCountryCode("us");
  PhoneContacts::setPhoneNumber(kOwnNumber);

  const double start = platform::currentClock().now() - 86400.0 * 30;
  long written = 0;
  for (long c = 0; c < chats; ++c) {
    const std::string number = "555" + std::to_string(2000000 + c);
    auto chat = Chat::initWithParticipants(
        {ChatParticipant::initWithFirstName("First" + std::to_string(c), "Last" + std::to_string(c), number)});
    Chat::Messages list;
    list.reserve(static_cast<size_t>(messages));
    for (long m = 0; m < messages; ++m) {
      const bool outgoing = m % 2 == 0;
      const auto& text = texts()[static_cast<size_t>((c + m) % static_cast<long>(texts().size()))];
      ChatMediaMessage::Fields f;
      f.Id = ChatMediaMessage::randomMessageId();
      f.type = ChatMessageType::Text;
      if (!outgoing) f.fromName = "First" + std::to_string(c) + " Last" + std::to_string(c);
      f.message = text;
      f.dateSentOrReceived = platform::Date{start + static_cast<double>(c * messages + m) * 10.0};
      f.isOutgoing = outgoing;
      f.status = ChatMessageStatus::Delivered;
      list.push_back(ChatMediaMessage::initWithId(std::move(f)));
    }
    chat->setMessages(std::move(list));
    if (!chat->save()) {
      std::fprintf(stderr, "chat_fixture: cannot save chat %ld\n", c);
      return 1;
    }
    ++written;
  }
  platform::Preferences::standard().synchronize();
  std::printf("%ld chats of %ld messages in %s\n", written, messages, home.c_str());
  return 0;
}
