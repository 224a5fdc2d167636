#include "session/ZuVOSounds.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/audio/AudioSession.h"
#include "platform/audio/ScopedAudioBackend.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/support/TempDir.h"

using namespace zuvo;
using namespace zuvo::platform;

namespace {

class ZuVOSoundsTest : public ::testing::Test {
protected:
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
  EXPECT_EQ(session.changes(), (std::vector<std::string>{"route=speaker", "category=playAndRecord", "active=true"}));
}

}  // namespace
