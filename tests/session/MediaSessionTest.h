#pragma once
// The fixture of the media session's tests: a session manager whose sessions are real media
// sessions driven in lock step with a manual clock (MediaSessionDriver), a fake media server on
// loopback, the file audio backend and the user's stored number.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/ScopedAudioBackend.h"
#include "platform/base/Clock.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "session/MediaDatagram.h"
#include "session/SessionManagerImpl.h"
#include "session/ZuVOSounds.h"
#include "session/ZuVOSpeex.h"
#include "tests/session/AudioAnalysis.h"
#include "tests/session/FakeMediaServer.h"
#include "tests/session/MediaSessionDriver.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {

inline constexpr const char* kSessionDidStart = "SESSION_DID_START";
inline constexpr const char* kSessionDidEnd = "SESSION_DID_END";
inline constexpr const char* kSimulTalkDetected = "SIMUL_TALK_DETECTED";
inline constexpr const char* kOwnIdentity = "us#5551234567";

// Polls `pred` up to 2000 times, 1 ms apart.
inline bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// 29-byte packets of `frames` 20-ms frames of a tone, coded as a peer would.
inline std::vector<std::vector<std::uint8_t>> tonePackets(double hz, std::size_t frames) {
  ZuVOSpeex coder;
  coder.acquire();
  const auto samples = tone(hz, frames * ZuVOSpeex::kFrameSamples);
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<std::uint8_t> p(160);
    p.resize(coder.encode(std::span(samples).subspan(f * 160, 160), p));
    out.push_back(p);
  }
  coder.release();
  return out;
}

// The 16-bit big-endian field at `offset`.
inline std::uint16_t field16(const std::vector<std::uint8_t>& d, std::size_t offset) {
  return static_cast<std::uint16_t>(d[offset] << 8 | d[offset + 1]);
}

class MediaSessionTest : public ::testing::Test {
protected:
  MediaSessionTest() {
    platform::Preferences::standard().setString("myCountryCode", "us");
    platform::Preferences::standard().setString("myPhoneNumber", "5551234567");
    ZuVOSounds::instance().initAudioSystem();
    manager = std::make_unique<SessionManagerImpl>(driver.factory());
  }

  ~MediaSessionTest() override {
    manager->setButtonDownImpl(false);
    manager->stopSessionImpl();
    driver.runToEnd(1000);
    manager.reset();  // waits for the session thread
  }

  // Starts a session with the fake server and waits for its first slice.
  void start(bool userDidInitiateSession = true, std::string host = "127.0.0.1") {
    base = server.received().size();
    audio->systemSounds().clearPlays();
    manager->startSessionImpl(7, std::move(host), server.port(), userDidInitiateSession, {"5550100", "5550101"});
    ASSERT_TRUE(driver.waitForRun());
    session = driver.session();
    drain();
  }

  void drain() { server.drain(driver.elapsed()); }

  // Lets `slices` slices pass; the server's datagrams are stamped after each.
  bool step(int slices = 1) {
    for (int i = 0; i < slices; ++i) {
      if (!driver.step(1)) return false;
      drain();
    }
    return true;
  }
  bool stepUntil(const std::function<bool()>& pred, int maxSlices) {
    return driver.stepUntil(
        [&] {
          drain();
          return pred();
        },
        maxSlices);
  }
  bool stepTo(double seconds) {
    return stepUntil([&] { return driver.elapsed() >= seconds - 1e-6; }, 1000);
  }
  bool ended() { return session->hasEnded(); }
  // After the run ended: the session thread has let go and cleared the flags.
  bool threadEnds() {
    return eventually([&] { return !manager->isSessionThreadAlive(); });
  }

  // What the server got from this session, punches apart.
  std::vector<ServerDatagram> media() const {
    std::vector<ServerDatagram> out;
    const auto all = server.received();
    for (std::size_t i = base; i < all.size(); ++i) {
      if (!all[i].isPunch()) out.push_back(all[i]);
    }
    return out;
  }
  std::vector<ServerDatagram> ofLength(std::size_t length) const {
    std::vector<ServerDatagram> out;
    for (auto& d : media()) {
      if (d.bytes.size() == length) out.push_back(d);
    }
    return out;
  }
  std::vector<ServerDatagram> punches() const {
    std::vector<ServerDatagram> out;
    const auto all = server.received();
    for (std::size_t i = base; i < all.size(); ++i) {
      if (all[i].isPunch()) out.push_back(all[i]);
    }
    return out;
  }
  std::vector<std::string> sounds() const { return audio->systemSounds().playedNames(); }

  TempDir dir;
  platform::ScopedHome home{dir.path()};
  platform::ScopedManualClock clock;
  platform::ScopedAudioBackend audio;
  FakeMediaServer server;
  MediaSessionDriver driver{*clock};
  platform::NotificationRecorder notes{{kSessionDidStart, kSessionDidEnd, kSimulTalkDetected}};
  std::unique_ptr<SessionManagerImpl> manager;
  std::shared_ptr<MediaSession> session;
  std::size_t base = 0;  // the server's datagrams before this session
};

}  // namespace zuvo::testing
