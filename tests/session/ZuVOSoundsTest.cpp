/*
 * Checks which system sounds are played, in what order and how often, by reading the names the
 * fake audio backend recorded. Reading the names also clears them, so each check covers only the
 * plays since the last one. The vibration choice goes through the stored preferences, kept under a
 * temporary home, while the rate limits are tested with a hand-moved clock.
 */
#include "session/ZuVOSounds.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/audio/AudioSession.h"
#include "platform/audio/ScopedAudioBackend.h"
#include "platform/base/Clock.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/support/TempDir.h"

using namespace zuvo;
using namespace zuvo::platform;

namespace {

class ZuVOSoundsTest : public ::testing::Test {
protected:
  // The sounds are initialised once the temporary home and the fake backend are in place, since
  // those members are declared first.
  ZuVOSoundsTest() { sounds.initAudioSystem(); }

  std::vector<std::string> played() {
    auto names = audio->systemSounds().playedNames();
    audio->systemSounds().clearPlays();
    return names;
  }

  zuvo::testing::TempDir dir;
  ScopedHome home{dir.path()};
  ScopedAudioBackend audio;
  ZuVOSounds sounds;
};

TEST_F(ZuVOSoundsTest, TheFourSoundsComeFromTheBundle) {
  ASSERT_TRUE(sounds.doorbell() && sounds.singlebeep() && sounds.doublebeep() && sounds.chord());
  sounds.incomingSoundStart();
  sounds.incomingSoundEnd();
  // Plays the same sound as the talk-end just above, immediately after it, and is still heard: the
  // button is not held to the peer's rate limit.
  sounds.buttonUp();  // also with no session at all
  sounds.playErrorSound();
  EXPECT_EQ(played(), (std::vector<std::string>{"doublebeep", "singlebeep", "singlebeep", "chord"}));
}

TEST_F(ZuVOSoundsTest, OnlyAnIncomingSessionVibratesAndOnlyWhenAllowed) {
  struct Case {
    std::optional<bool> vibratepref;  // nullopt: never written
    bool userDidInitiateSession;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> chirp{"zuvochirp"};
  const std::vector<std::string> buzzAndChirp{"vibration", "zuvochirp"};
  // Only one of the six combinations vibrates: the preference stored as true and a session the
  // user did not start. A preference that was never written counts as off.
  const Case cases[] = {
      {std::nullopt, false, chirp},        {true, false, buzzAndChirp}, {false, false, chirp},
      {std::nullopt, true, chirp},         {true, true, chirp},         {false, true, chirp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "vibratepref "
                                      << (c.vibratepref ? (*c.vibratepref ? "true" : "false") : "absent")
                                      << ", user started " << c.userDidInitiateSession);
    if (c.vibratepref) {
      Preferences::standard().setBool("vibratepref", *c.vibratepref);
    } else {
      // An earlier case may have stored a value, so the absent state has to be restored by
      // removing it.
      Preferences::standard().remove("vibratepref");
    }
    sounds.playSessionStartSound(c.userDidInitiateSession);
    EXPECT_EQ(played(), c.expected);
  }
}

TEST_F(ZuVOSoundsTest, ForcingTheSpeakerSetsRouteCategoryAndActivationInOrder) {
  sounds.forceSpeakersAndBackgroundAudio();
  auto& session = audio->session();
  EXPECT_EQ(session.routeOverride(), AudioRouteOverride::Speaker);
  EXPECT_EQ(session.category(), AudioSessionCategory::PlayAndRecord);
  EXPECT_TRUE(session.isActive());
  // The getters above would pass in any order; this list fixes the order and shows that there were
  // no other changes, not even from initialisation.
  EXPECT_EQ(session.changes(), (std::vector<std::string>{"route=speaker", "category=playAndRecord", "active=true"}));
}

}  // namespace

namespace {

// The peer's talk-start and talk-end sounds: each at most once per 250 ms, limited apart and by time
// alone, so a flood of forged datagrams is a trickle and a lost talk-end never silences a start.
TEST_F(ZuVOSoundsTest, PeerTalkSoundsPlayAtMostOncePerQuarterSecondEach) {
  struct Event {
    double at;   // seconds since the case began
    char kind;   // 's' talk start, 'e' talk end
  };
  // The limit is inclusive at 250 ms: a repeat at 0.249 s is quiet and one at 0.25 s sounds. The
  // quiet attempt does not restart the wait, or the one 1 ms later would be held back too.
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> expected;
  };
  std::vector<Event> flood;
  // The last event falls at 399 * 0.0005 = 0.1995 s, inside the first quarter second, so 200
  // events of each kind give one sound each.
  for (int i = 0; i < 400; ++i) flood.push_back({i * 0.0005, i % 2 ? 'e' : 's'});  // 0.2 s of both kinds
  const Case cases[] = {
      {"a flood of both kinds gives one of each", flood, {"doublebeep", "singlebeep"}},
      {"a burst and its end", {{0, 's'}, {1.2, 'e'}}, {"doublebeep", "singlebeep"}},
      {"a lost talk-end: the next start still sounds", {{0, 's'}, {0.6, 's'}}, {"doublebeep", "doublebeep"}},
      {"the same kind again within 250 ms is quiet", {{0, 'e'}, {0.249, 'e'}, {0.25, 'e'}}, {"singlebeep", "singlebeep"}},
      {"a start right after an end is not held back", {{0, 'e'}, {0.01, 's'}}, {"singlebeep", "doublebeep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedManualClock clock;
    ManualClock& manual = *clock;
    // Each case begins with a new clock and a new initialisation, and its first sound is expected
    // to play whatever the case before did. Anything recorded so far is then discarded.
    sounds.initAudioSystem();
    played();
    const double start = manual.monotonic();
    for (const auto& e : c.events) {
      // Steps to an absolute target, so rounding does not build up over 400 events. Events must be
      // listed in time order, or the step would be negative.
      manual.advance(start + e.at - manual.monotonic());
      if (e.kind == 's') {
        sounds.incomingSoundStart();
      } else {
        sounds.incomingSoundEnd();
      }
    }
    EXPECT_EQ(played(), c.expected);
  }
}

}  // namespace
