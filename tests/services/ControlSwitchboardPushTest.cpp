// The control stand-in's pushes: a call or chat for a known user whose connection is not up goes to
// the push service with that user's token and the payload the client reads; a connected user, or one
// that gave no token, gets none.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/ControlSwitchboard.h"

namespace zuvo::services {
namespace {

using Envelope = wire::control::ZuvoMessage;

// An empty token leaves the push token field unset instead of setting it to an empty string; that
// is how the test makes a user who gave none.
Envelope registration(const std::string& number, const std::string& token) {
  Envelope e;
  auto* r = e.mutable_registerreqm();
  r->set_magicnumber(1);
  r->mutable_mynumber()->set_countrycode("us");
  r->mutable_mynumber()->set_phonenumber(number);
  if (!token.empty()) r->set_pushtoken(token);
  return e;
}

// Each recipient becomes its own number entry with country us, in the order given; the push
// payload is expected to list them in that same order.
Envelope chat(const std::string& from, const std::vector<std::string>& to) {
  Envelope e;
  auto* c = e.mutable_chatmessage();
  c->set_msgid(1);
  c->mutable_from()->set_countrycode("us");
  c->mutable_from()->set_phonenumber(from);
  for (const auto& t : to) {
    auto* g = c->add_to();
    g->set_countrycode("us");
    g->set_phonenumber(t);
  }
  c->set_message("hi");
  return e;
}

// Unlike a chat, whose recipients are pairs of country and number, a call names its destinations
// as plain strings, here bare digits without a country.
Envelope call(const std::string& from, const std::vector<std::string>& to) {
  Envelope e;
  auto* s = e.mutable_sessionreqm();
  s->mutable_source()->set_countrycode("us");
  s->mutable_source()->set_phonenumber(from);
  for (const auto& t : to) s->add_destinations(t);
  return e;
}

TEST(ControlSwitchboardPushTest, MissedCallsAndChatsOfUsersNotConnectedBecomePushes) {
  std::vector<std::pair<std::string, nlohmann::json>> pushes;
  ControlSwitchboard::Config config;
  config.mediaPort = [] { return std::uint16_t{47102}; };
  // Parsing here throws on a payload that is not valid JSON, so a malformed one fails the test.
  // The vector is declared before the board, so it outlives the callback that refers to it.
  config.sendPush = [&](const std::string& token, const std::string& payload) {
    pushes.emplace_back(token, nlohmann::json::parse(payload));
  };
  ControlSwitchboard board(config);
  // The first argument ties a user to a connection. Closing 2 and 3 leaves only 5550001 connected,
  // while the board must still remember the token given on connection 2.
  board.handle(1, registration("5550001", "<aaaa>"), 0);
  board.handle(2, registration("5550002", "<bbbb>"), 0);
  board.handle(3, registration("5550003", ""), 0);
  board.connectionClosed(2);
  board.connectionClosed(3);

  board.handle(1, chat("5550001", {"5550002", "5550003"}), 0);
  ASSERT_EQ(pushes.size(), 1u) << "5550003 gave no token";
  EXPECT_EQ(pushes[0].first, "<bbbb>");
  const auto& p = pushes[0].second;
  EXPECT_EQ(p["MISSED_ZUVO_TYPE"], 1);
  EXPECT_EQ(p["MISSED_ZUVO_SRC"], "5550001");
  // Both recipients are listed, so 5550003 appears here although it gets no push itself.
  EXPECT_EQ(p["MISSED_ZUVO_DESTS"], nlohmann::json::array({"5550002", "5550003"}));
  EXPECT_EQ(p["aps"]["alert"]["loc-key"], "Missed ZuVO chat from %@");
  EXPECT_EQ(p["aps"]["alert"]["loc-args"], nlohmann::json::array({"5550001"}));

  board.handle(1, call("5550001", {"5550002"}), 0);
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[1].second["MISSED_ZUVO_TYPE"], 0);
  EXPECT_EQ(pushes[1].second["aps"]["alert"]["loc-key"], "Missed ZuVO call from %@");

  board.handle(4, registration("5550002", "<cccc>"), 0);  // back, with a new token
  board.handle(1, chat("5550001", {"5550002"}), 0);
  board.handle(1, call("5550001", {"5550002"}), 0);
  EXPECT_EQ(pushes.size(), 2u) << "a connected user gets the message itself";
  // Connection 4 replaced the closed connection 2 for 5550002, so closing it makes that user
  // unreachable again and the next chat becomes the third push.
  board.connectionClosed(4);
  board.handle(1, chat("5550001", {"5550002"}), 0);
  ASSERT_EQ(pushes.size(), 3u);
  EXPECT_EQ(pushes[2].first, "<cccc>") << "the token of the last registration";
}

}  // namespace
}  // namespace zuvo::services
