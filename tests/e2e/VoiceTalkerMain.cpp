// The talking end of the voice end-to-end test, run as a child process so that it has a session
// manager, preferences and audio of its own: it starts an outgoing push-to-talk session with the
// media server on loopback, holds the talk button while its file-backend microphone plays a tone,
// releases it, waits for the tail and the talk-end datagram, and ends the session. It writes one
// line per step to standard output and exits 0 when every step came in time.
//
//   zuvo_e2e_voice_talker HOME COUNTRY NUMBER PORT SESSION_ID TONE_HZ TALK_SECONDS

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <numbers>
#include <string>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/CaptureSource.h"
#include "platform/audio/FileAudioBackend.h"
#include "platform/base/Clock.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "session/SessionManager.h"
#include "session/SessionManagerImpl.h"
#include "session/ZuVOSounds.h"

using namespace zuvo;
using namespace zuvo::platform;

namespace {

// Polls `pred` every 10 ms for up to `seconds`.
template <class Pred>
bool waitFor(Pred pred, double seconds) {
  Clock& clock = currentClock();
  const double deadline = clock.monotonic() + seconds;
  while (!pred()) {
    if (clock.monotonic() >= deadline) return false;
    clock.sleepFor(0.01);
  }
  return true;
}

void say(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::cerr << "usage: zuvo_e2e_voice_talker HOME COUNTRY NUMBER PORT SESSION_ID TONE_HZ TALK_SECONDS\n";
    return 2;
  }
  const std::string homeDir = argv[1];
  const int port = std::atoi(argv[4]);
  const int sessionId = std::atoi(argv[5]);
  const double hz = std::atof(argv[6]);
  const double talkSeconds = std::atof(argv[7]);

  ScopedHome home(homeDir);
  Preferences::standard().setString("myCountryCode", argv[2]);
  Preferences::standard().setString("myPhoneNumber", argv[3]);

  auto backend = std::make_shared<FileAudioBackend>();
  backend->setMicrophone(CaptureSource::generator([hz](std::uint64_t i) {
    return static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2 * std::numbers::pi * hz * i / 8000.0)));
  }));
  AudioBackend::setCurrent(backend);
  ZuVOSounds::instance().initAudioSystem();

  NotificationRecorder notes({"SESSION_DID_START", "SESSION_DID_END"});
  SessionManager::startSession(sessionId, "127.0.0.1", port, /*userDidInitiateSession=*/true, {"peer"});
  if (!waitFor([&] { return notes.count("SESSION_DID_START") == 1; }, 5)) {
    say("no session start");
    return 1;
  }
  say("started");
  currentClock().sleepFor(0.3);  // the punches reach the relay first
  SessionManager::setButtonDown(true);
  say("pressed");
  currentClock().sleepFor(talkSeconds);
  SessionManager::setButtonDown(false);
  say("released");
  currentClock().sleepFor(1.0);  // the 0.4-second tail, then the talk-end datagram
  SessionManager::stopSession();
  const bool ended = waitFor([&] { return notes.count("SESSION_DID_END") == 1; }, 5) &&
                     waitFor([] { return !SessionManagerImpl::instance().isSessionThreadAlive(); }, 5);
  say(ended ? "ended" : "no session end");
  AudioBackend::setCurrent(nullptr);
  return ended ? 0 : 1;
}
