#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

#include "platform/audio/AudioSession.h"
#include "platform/base/Log.h"
#include "platform/net/UdpSocket.h"
#include "session/MediaSession.h"
#include "session/ZuVOCodec.h"
#include "tests/session/MediaSessionTest.h"

using namespace zuvo;
using namespace zuvo::platform;
using namespace zuvo::testing;

namespace {

std::vector<std::string> listOf(const Value* value) {
  std::vector<std::string> out;
  if (!value || !value->asArray()) return out;
  for (const auto& item : *value->asArray()) out.push_back(item.asText() ? *item.asText() : "?");
  return out;
}

TEST_F(MediaSessionTest, StartAnnouncesThePeersRoutesAudioAndPunchesFiveTimes) {
  Preferences::standard().setBool("vibratepref", true);
  start(/*userDidInitiateSession=*/false);

  ASSERT_EQ(notes.count(kSessionDidStart), 1u);
  EXPECT_EQ(listOf(notes.last(kSessionDidStart)->info("PTTDestinationsKey")),
            (std::vector<std::string>{"5550100", "5550101"}));
  EXPECT_EQ(sounds(), (std::vector<std::string>{"vibration", "zuvochirp"}));  // an incoming call
  EXPECT_EQ(audio->session().routeOverride(), AudioRouteOverride::Speaker);
  EXPECT_EQ(audio->session().category(), AudioSessionCategory::PlayAndRecord);
  EXPECT_TRUE(audio->session().isActive());

  const auto first = punches();
  ASSERT_EQ(first.size(), 5u);
  const std::string expected = std::string(4, '\0') + kOwnIdentity;
  for (auto& p : first) {
    EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), expected);
    EXPECT_EQ(p.time, 0.0);
  }
  EXPECT_TRUE(media().empty());  // listening sends nothing else
  EXPECT_EQ(notes.count(kSessionDidEnd), 0u);
}

TEST_F(MediaSessionTest, DatagramsActByLengthAloneAndOnlyFromTheServer) {
  start();
  struct Case {
    std::size_t length;
    std::vector<std::string> sounds;
  };
  const Case cases[] = {
      {75, {"doublebeep"}},  // a peer starts talking
      {65, {"singlebeep"}},  // and stops
      {60, {}},              // handed to the stub
      {40, {}},              // unknown: counted only
      {1500, {}},            // cut to 1024 bytes: unknown, counted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    audio->systemSounds().clearPlays();
    const int before = session->datagramsReceived();
    // Any header: nothing in it is read.
    ASSERT_TRUE(server.send(std::vector<std::uint8_t>(c.length, 0xA5)));
    ASSERT_TRUE(step());
    EXPECT_EQ(sounds(), c.sounds);
    EXPECT_EQ(session->datagramsReceived(), before + 1);
  }

  // Audio datagrams are played in arrival order: 0.5 s of a 1000 Hz tone reaches the loudspeaker.
  audio->speaker().clear();
  for (auto& packet : tonePackets(1000, 25)) {
    ASSERT_TRUE(server.send(buildAudioDatagram(77, packet)));
  }
  ASSERT_TRUE(step(10));
  std::vector<std::int16_t> heard;
  for (auto& period : audio->speaker().periods()) {
    if (rms(period.samples) > 500) heard.insert(heard.end(), period.samples.begin(), period.samples.end());
  }
  EXPECT_GE(heard.size(), 20u * 160u);
  const double candidates[] = {500, 700, 1000, 1300};
  EXPECT_EQ(dominant(heard, candidates), 1000);
  EXPECT_EQ(ZuVOCodec::instance().playQueueSize(), 0u);

  // A stranger who learnt the port gets nothing in: the socket takes only its server's datagrams.
  audio->systemSounds().clearPlays();
  const int before = session->datagramsReceived();
  auto stranger = UdpSocket::create();
  ASSERT_TRUE(stranger->open(IpFamily::V4, "127.0.0.1", 0));
  const auto sessionPort = server.received().back().fromPort;
  stranger->sendTo(buildTalkStartDatagram(), *SocketAddress::numeric("127.0.0.1", sessionPort));
  ASSERT_TRUE(step(2));
  EXPECT_TRUE(sounds().empty());
  EXPECT_EQ(session->datagramsReceived(), before);
  EXPECT_FALSE(ended());
}

TEST_F(MediaSessionTest, ListeningReopensAtThreeAndSixSecondsOfSilenceAndEndsAfterThirty) {
  struct Case {
    const char* name;
    std::optional<double> datagramAt;
    std::vector<double> reopens;
    double endsAt;
  };
  const Case cases[] = {
      {"no traffic", std::nullopt, {3.0, 6.0}, 30.0},
      // Traffic before 3 s: no re-open then; none since by 6 s: re-open. The check at 30 s sees it.
      {"a datagram at 1 s", 1.0, {6.0}, 60.0},
      {"a datagram at 10 s", 10.0, {3.0, 6.0}, 60.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    if (c.datagramAt) {
      ASSERT_TRUE(stepTo(*c.datagramAt));
      ASSERT_TRUE(server.send(std::vector<std::uint8_t>(40, 1)));
    }
    ASSERT_TRUE(stepUntil([&] { return ended(); }, 700));
    EXPECT_NEAR(driver.elapsed(), c.endsAt, 1e-6);
    EXPECT_EQ(notes.count(kSessionDidEnd), 1u);
    notes.clear();

    // Each re-open is a new source port that starts with five punches.
    const auto sent = punches();
    std::vector<std::pair<double, std::uint16_t>> ports;
    for (auto& p : sent) {
      if (std::none_of(ports.begin(), ports.end(), [&](auto& q) { return q.second == p.fromPort; })) {
        ports.emplace_back(p.time, p.fromPort);
      }
    }
    ASSERT_EQ(ports.size(), c.reopens.size() + 1);
    EXPECT_EQ(ports[0].first, 0.0);
    for (std::size_t i = 0; i < c.reopens.size(); ++i) {
      EXPECT_NEAR(ports[i + 1].first, c.reopens[i], 1e-6);
      const auto burst = std::count_if(sent.begin(), sent.end(), [&](auto& p) {
        return p.fromPort == ports[i + 1].second && std::abs(p.time - c.reopens[i]) < 1e-6;
      });
      EXPECT_EQ(burst, 5);
    }
    // 5 + 10 in the first 2 s, 5 per re-open, one every 20 s.
    EXPECT_EQ(sent.size(), 15 + 5 * c.reopens.size() + static_cast<std::size_t>(c.endsAt / 20.0 - 1e-6));
    EXPECT_TRUE(threadEnds());
    EXPECT_FALSE(manager->isInSessionImpl());
  }
}

TEST_F(MediaSessionTest, EmptyDatagramEndsTheSessionAfterTheBurstIsClosed) {
  struct Case {
    const char* name;
    bool talking;
    bool inProbe;  // sent while the talk loop probes for a peer talking too
  };
  const Case cases[] = {{"listening", false, false}, {"talking", true, false}, {"in the probe", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager->setButtonDownImpl(c.talking);
    start();
    if (c.inProbe) {
      ASSERT_TRUE(driver.advanceSlices(MediaSession::kProbeEverySlices));
      ASSERT_TRUE(eventually([&] { return session->isProbing(); }));
    } else {
      ASSERT_TRUE(step(5));
    }
    ASSERT_TRUE(server.sendEmpty());
    const double sentAt = driver.elapsed();
    ASSERT_TRUE(stepUntil([&] { return ended(); }, 20));
    const double endedAt = driver.elapsed();
    EXPECT_EQ(notes.count(kSessionDidEnd), 1u);
    notes.clear();
    const auto talkEnds = ofLength(kTalkEndDatagramLength);
    if (c.talking) {
      // The burst ends at the next slice, then the 0.4-second tail and the talk-end datagram.
      ASSERT_EQ(talkEnds.size(), 1u);
      EXPECT_EQ(media().back().bytes, buildTalkEndDatagram());
      EXPECT_GE(talkEnds[0].time - sentAt, 0.4 - 1e-6);
      EXPECT_LE(talkEnds[0].time - sentAt, 0.5 + 1e-6);
      EXPECT_NEAR(endedAt, talkEnds[0].time, 1e-6);
    } else {
      EXPECT_TRUE(talkEnds.empty());
      EXPECT_LE(endedAt - sentAt, MediaSession::kSliceSeconds + 1e-6);
    }
    EXPECT_TRUE(threadEnds());
    EXPECT_FALSE(manager->isInSessionImpl());
    manager->setButtonDownImpl(false);
  }
}

TEST_F(MediaSessionTest, NothingListeningAtTheServerPortGivesNoReopenStorm) {
  // A port nobody listens on: every punch draws a refusal on the connected socket.
  std::uint16_t closedPort = 0;
  {
    auto probe = UdpSocket::create();
    ASSERT_TRUE(probe->open(IpFamily::V4, "127.0.0.1", 0));
    closedPort = probe->localAddress().port();
  }
  manager->startSessionImpl(7, "127.0.0.1", closedPort, true, {"5550100"});
  ASSERT_TRUE(driver.waitForRun());
  session = driver.session();
  ASSERT_TRUE(stepTo(2.9));
  EXPECT_EQ(session->reopenCount(), 0);  // the punch schedule keeps trying on its own
  EXPECT_EQ(session->punchesSent(), 15u);
  ASSERT_TRUE(stepTo(6.5));
  EXPECT_EQ(session->reopenCount(), 2);  // only the silence re-opens at 3 s and 6 s
  EXPECT_FALSE(ended());
}

TEST_F(MediaSessionTest, AServerAddressThatIsNotDottedIpv4EndsTheSessionAtOnce) {
  LogCapture log;
  start(true, "media.example");
  EXPECT_TRUE(stepUntil([&] { return ended(); }, 2));
  EXPECT_TRUE(log.contains("Failed to resolve media.example"));
  EXPECT_EQ(notes.names(), (std::vector<std::string>{kSessionDidStart, kSessionDidEnd}));
  EXPECT_TRUE(server.received().empty());
  EXPECT_TRUE(threadEnds());
  EXPECT_FALSE(manager->isInSessionImpl());
}

}  // namespace
