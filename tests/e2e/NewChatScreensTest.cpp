// A new chat made on the screens of a `zuvo --headless` client, driven by its screen commands, with
// two peers' clients: A composes, picks one person among the service users and one by a search with
// a diacritic ("jose" finds "José"), starts the chat, and a message sent there reaches both peers.
// The stand-ins (control, media, discovery and the contacts lookup) run in this process, on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/foundation/ScopedHome.h"
#include "services/LookupStandIn.h"
#include "tests/e2e/ScreenCommands.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

using zuvo::testing::command;
using zuvo::testing::screenOf;
using zuvo::testing::screenShows;
using zuvo::testing::TempDir;
using zuvo::tools::HeadlessClientProcess;

namespace {

const char* const kNumberA = "5550001";
const char* const kNumberB = "5550002";
const char* const kNumberC = "5550003";

class NewChatScreensTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(standIns.start(error)) << error;
    zuvo::services::LookupStandInOptions options;
    options.certificateDirectory = dir / "certs";
    options.registeredUsers = {std::string("us#") + kNumberC};
    lookup = std::make_unique<zuvo::services::LookupStandIn>(options);
    ASSERT_TRUE(lookup->start(error)) << error;
    for (auto [client, number] : {std::pair{"a", kNumberA}, {"b", kNumberB}, {"c", kNumberC}}) {
      standIns.writeClientHome(dir / client, number);
      zuvo::platform::ScopedHome home(dir / client);
      // B and C looked their contacts up before; A does it on this start.
      zuvo::testing::setPastFirstStart(std::string(client) != "a");
    }
    // A looks its contacts up at the lookup stand-in; B and C are in A's address book.
    std::ofstream(dir / "a" / "settings.json") << "{\"discoveryHost\": \"127.0.0.1:" << standIns.discovery().port()
                                               << "\", \"lookupHost\": \"127.0.0.1:" << lookup->port()
                                               << "\", \"caFile\": \"" << lookup->caFile().string() << "\"}\n";
    std::ofstream(dir / "a" / "addressbook.json")
        << "{\"authorization\": \"authorized\", \"people\": ["
           "{\"id\": 1, \"firstName\": \"José\", \"lastName\": \"Álvarez\", \"phones\": [{\"label\": \"mobile\", "
           "\"value\": \""
        << kNumberB
        << "\"}]},"
           "{\"id\": 2, \"firstName\": \"Cleo\", \"lastName\": \"Nakamura\", \"phones\": [{\"label\": \"mobile\", "
           "\"value\": \""
        << kNumberC << "\"}]}]}\n";
  }

  std::unique_ptr<HeadlessClientProcess> start(const char* client) {
    return std::make_unique<HeadlessClientProcess>(ZUVO_BIN, dir / client, std::vector<std::string>{},
                                                   dir / (std::string(client) + ".log"));
  }
  std::string logs() const {
    std::string out;
    for (auto [name, client] : {std::pair{"a", a.get()}, {"b", b.get()}, {"c", c.get()}}) {
      if (client)
        out += std::string("--- ") + name + "\n" + client->transcript() +
               TempDir::readFile(dir / (std::string(name) + ".log"));
    }
    return out;
  }

  TempDir dir;
  zuvo::tools::VoiceStandIns standIns;
  std::unique_ptr<zuvo::services::LookupStandIn> lookup;
  std::unique_ptr<HeadlessClientProcess> a, b, c;
};

TEST_F(NewChatScreensTest, ComposedChatWithAServiceUserAndASearchedPersonReachesBothPeers) {
  b = start("b");
  c = start("c");
  a = start("a");
  ASSERT_TRUE(a->started() && b->started() && c->started());
  for (const char* key : {"us#5550001", "us#5550002", "us#5550003"}) {
    ASSERT_TRUE(standIns.control().waitForRegistration(key, 20)) << logs();
  }
  // After its first import A's compose flow goes on into the picker by itself; else compose. (The
  // list under the picker is not seen: the stack says it is there.)
  ASSERT_TRUE(screenShows(*a, "stack ChatListViewController", 10)) << logs();
  if (!screenShows(*a, "ContactsViewController", 5)) {
    ASSERT_TRUE(command(*a, "tap ✎")) << logs();
  }
  ASSERT_TRUE(screenShows(*a, "ContactsViewController", 5)) << logs();

  // The service users: Cleo, once the lookup has answered.
  ASSERT_TRUE(command(*a, "segment 1")) << logs();
  ASSERT_TRUE(screenShows(*a, "row Cleo Nakamura", 10)) << logs();
  EXPECT_EQ(screenOf(*a).find("row José Álvarez"), std::string::npos) << "not a service user";
  ASSERT_TRUE(command(*a, "row Cleo Nakamura")) << logs();
  ASSERT_TRUE(screenShows(*a, "NewChatViewController", 5)) << logs();

  // One more, found by a search without the accent.
  ASSERT_TRUE(command(*a, "row Add Participant...")) << logs();
  ASSERT_TRUE(screenShows(*a, "ContactsViewController", 5)) << logs();
  ASSERT_TRUE(command(*a, "segment 0")) << logs();
  ASSERT_TRUE(command(*a, "focus 1")) << logs();
  ASSERT_TRUE(command(*a, "type jose")) << logs();
  ASSERT_TRUE(command(*a, "return")) << logs();
  ASSERT_TRUE(command(*a, "row José Álvarez")) << logs();
  ASSERT_TRUE(screenShows(*a, "row José Álvarez", 5)) << logs();
  ASSERT_TRUE(command(*a, "tap Done")) << logs();
  ASSERT_TRUE(screenShows(*a, "ChatViewController", 5)) << logs();

  // A message in the new chat reaches both peers.
  ASSERT_TRUE(command(*a, "segment 1")) << logs();
  ASSERT_TRUE(command(*a, "focus 1")) << logs();
  ASSERT_TRUE(command(*a, "type hello both")) << logs();
  ASSERT_TRUE(command(*a, "tap Send")) << logs();
  EXPECT_TRUE(b->waitFor("DID_RECEIVE_CHAT_NOTIFICATION", 10)) << logs();
  EXPECT_TRUE(c->waitFor("DID_RECEIVE_CHAT_NOTIFICATION", 10)) << logs();

  // Back on the list, the new chat is there.
  ASSERT_TRUE(command(*a, "back")) << logs();
  const std::string list = screenOf(*a);
  EXPECT_NE(list.find("Cleo Nakamura"), std::string::npos) << list << logs();
  EXPECT_NE(list.find("José Álvarez"), std::string::npos) << list << logs();

  EXPECT_EQ(a->quit(10), 0) << logs();
  EXPECT_EQ(b->quit(10), 0) << logs();
  EXPECT_EQ(c->quit(10), 0) << logs();
}

}  // namespace
