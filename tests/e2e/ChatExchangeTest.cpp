// Two headless clients, each its own process with its own home, exchange a text, a photo, a video and
// a voice note through the control and storage stand-ins on loopback: every message ends delivered
// on the sender and present on the receiver, announced there with a local notification, and both
// keep them across a restart.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "services/ControlStandIn.h"
#include "services/StorageStandIn.h"
#include "tests/e2e/ChatClientProcess.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {
namespace {

constexpr const char* kA = "5550000001";
constexpr const char* kB = "5550000002";
constexpr double kWait = 20.0;  // real seconds, per event

// The fields of a "message" line of the client's list.
struct Listed {
  std::string chat, id, type, status, direction, thumb, url, text;
};

// Splits at blanks up to the url field and takes the rest whole, since a text may hold blanks. A
// line ending in "url=0 text=hello there" gives the text "text=hello there", with its label kept
// and the separating blank removed.
Listed parse(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  Listed m;
  in >> word >> m.chat >> m.id >> m.type >> m.status >> m.direction >> m.thumb >> m.url;
  std::getline(in, m.text);
  if (!m.text.empty() && m.text.front() == ' ') m.text.erase(0, 1);
  return m;
}

class ChatExchangeTest : public ::testing::Test {
protected:
  // The options are built while the fixture is still being constructed. Their lambda only stores
  // `this` and uses `storage` when called; `storage` is also declared before `control`, so it
  // exists by then.
  ChatExchangeTest() : control(controlOptions()) {
    std::string error;
    // ASSERT macros return from the function and can't be used in a constructor, so a failed start
    // is recorded here without stopping.
    if (!storage.start(error)) ADD_FAILURE() << "storage stand-in: " << error;
    if (!control.start(error)) ADD_FAILURE() << "control stand-in: " << error;
  }
  ~ChatExchangeTest() override {
    // Clients end before the services they talk to are stopped.
    a.reset();
    b.reset();
    control.stop();
    storage.stop();
  }

  services::ControlStandInOptions controlOptions() {
    services::ControlStandInOptions options;
    options.switchboard.newStorageUrl = [this] { return storage.newObjectUrl(); };
    return options;
  }

  std::unique_ptr<ChatClientProcess> startClient(const std::string& name, const std::string& number) {
    // Home and log depend on the name alone, so starting the same name again finds the data of the
    // earlier run.
    auto client = std::make_unique<ChatClientProcess>(ZUVO_E2E_CHAT_CLIENT, dir / ("home-" + name),
                                                      "127.0.0.1:" + std::to_string(control.port()), number,
                                                      dir / ("client-" + name + ".log"));
    EXPECT_TRUE(client->running());
    // Both sides are waited for: the client's own report and the control service's record, under a
    // key such as "us#5550000001". These checks don't stop the test, so callers look at
    // HasFailure() before going on.
    EXPECT_TRUE(client->waitForLine("registered", kWait)) << log(name);
    EXPECT_TRUE(control.waitForRegistration("us#" + number, kWait));
    return client;
  }
  std::string log(const std::string& name) { return TempDir::readFile(dir / ("client-" + name + ".log")); }

  // Sends a command that makes a message and returns the message's id.
  static std::string sendMessage(ChatClientProcess& client, const std::string& command, const std::string& kind) {
    // The search starts at the lines that follow the command, otherwise the id of an earlier
    // message of the same kind could be returned. "sent text 42" gives "42"; a timeout leaves the
    // id empty.
    const size_t from = client.lines().size();
    client.send(command);
    std::string id;
    client.waitFor(
        [&](const std::string& line) {
          const std::string prefix = "sent " + kind + " ";
          if (line.rfind(prefix, 0) != 0) return false;
          id = line.substr(prefix.size());
          return true;
        },
        kWait, from);
    return id;
  }
  static size_t count(const ChatClientProcess& client, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : client.lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // Declared first and so destroyed last, after the clients and services that use files in it.
  TempDir dir;
  services::StorageStandIn storage;
  services::ControlStandIn control;
  std::unique_ptr<ChatClientProcess> a;
  std::unique_ptr<ChatClientProcess> b;
};

TEST_F(ChatExchangeTest, TwoClientsExchangeEveryKindOfMessageAndKeepThemAfterARestart) {
  a = startClient("a", kA);
  b = startClient("b", kB);
  ASSERT_FALSE(HasFailure());

  const std::pair<const char*, std::string> kinds[] = {
      {"text", std::string("text ") + kB + " hello there"},
      {"photo", std::string("photo ") + kB},
      {"video", std::string("video ") + kB},
      {"voice", std::string("voice ") + kB},
  };
  std::map<std::string, std::string> typeOfId;  // id -> model type
  const std::map<std::string, std::string> typeOfKind = {{"text", "0"}, {"photo", "1"}, {"video", "2"}, {"voice", "3"}};
  std::vector<std::string> ids;
  for (const auto& [kind, command] : kinds) {
    const std::string id = sendMessage(*a, command, kind);
    ASSERT_FALSE(id.empty()) << kind;
    ids.push_back(id);
    typeOfId[id] = typeOfKind.at(kind);
  }
  // Each wait searches from the first line, so it doesn't matter in which order the messages
  // arrive or whether a line was read during an earlier wait.
  for (const auto& id : ids) {
    EXPECT_TRUE(a->waitForLine("delivered " + id, kWait)) << id << "\n" << log("a");
    EXPECT_TRUE(b->waitForLine("received " + id, kWait)) << id << "\n" << log("b");
  }
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(count(*a, "unconfirmed "), 0u);
  // Photo and video: content and thumbnail; voice note: content only.
  EXPECT_EQ(storage.objectCount(), 5u);
  // The matcher ignores the line it is given and recounts the whole list, so it holds once four
  // notices from A are there, one per message. Notices read earlier count too.
  EXPECT_TRUE(b->waitFor(
      [&](const std::string&) {
        return count(*b, std::string("notification badge=1 Incoming ZuVO chat from ") + kA) == ids.size();
      },
      kWait));

  // And back the other way.
  const std::string reply = sendMessage(*b, std::string("text ") + kA + " and back", "text");
  ASSERT_FALSE(reply.empty());
  EXPECT_TRUE(b->waitForLine("delivered " + reply, kWait)) << log("b");
  EXPECT_TRUE(a->waitForLine("received " + reply, kWait)) << log("a");

  const auto listA = a->list(kWait);
  const auto listB = b->list(kWait);
  // Four messages from A and one reply make five on each side.
  ASSERT_EQ(listA.size(), 5u);
  ASSERT_EQ(listB.size(), 5u);
  std::string chatA;
  for (const auto& line : listA) {
    const Listed m = parse(line);
    if (m.id == reply) {
      EXPECT_EQ(m.direction, "in");
      EXPECT_EQ(m.text, "text=and back");
      continue;
    }
    // Checked before the lookup below, because operator[] would add an empty type for an unknown
    // id.
    ASSERT_TRUE(typeOfId.count(m.id)) << line;
    EXPECT_EQ(m.type, typeOfId[m.id]) << line;
    EXPECT_EQ(m.status, "1") << line;  // delivered
    EXPECT_EQ(m.direction, "out") << line;
    // The first outgoing line sets the chat that the others must share; the reply is skipped above
    // and isn't compared.
    if (chatA.empty()) chatA = m.chat;
    EXPECT_EQ(m.chat, chatA) << "one chat of the two people";
  }
  for (const auto& line : listB) {
    const Listed m = parse(line);
    if (m.id == reply) continue;
    ASSERT_TRUE(typeOfId.count(m.id)) << line;
    const std::string& type = typeOfId[m.id];
    EXPECT_EQ(m.type, type) << line;
    EXPECT_EQ(m.status, "1") << line;  // received
    EXPECT_EQ(m.direction, "in") << line;
    // Only photo (1) and video (2) carry a thumbnail, while everything but text (0) carries a url.
    // A voice note (3) must therefore show "thumb=0" and "url=1".
    EXPECT_EQ(m.thumb, type == "1" || type == "2" ? "thumb=1" : "thumb=0") << line;
    EXPECT_EQ(m.url, type == "0" ? "url=0" : "url=1") << line;
    if (type == "0") {
      EXPECT_EQ(m.text, "text=hello there");
    }
  }

  // Both restart on their homes and still hold every message as it was.
  EXPECT_EQ(a->quit(kWait), 0);
  EXPECT_EQ(b->quit(kWait), 0);
  a = startClient("a", kA);
  b = startClient("b", kB);
  ASSERT_FALSE(HasFailure());
  // Compares the raw lines, so ids, states, texts and their order must all survive the restart.
  EXPECT_EQ(a->list(kWait), listA);
  EXPECT_EQ(b->list(kWait), listB);
}

}  // namespace
}  // namespace zuvo::testing
