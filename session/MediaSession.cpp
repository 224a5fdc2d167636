/*
 * Runs a session from opening the socket to the closing notification, alternating between a talk
 * loop and a listen loop as the button changes. Both loops advance through runSlice(), which turns
 * the run loop so that received datagrams, punches and codec callbacks are handled, then carries
 * out a requested re-open. Other threads influence the run through atomic flags: active_ ends the
 * loops and reopenRequested_ asks for a new socket. Received datagrams are sorted by length and
 * passed to the codec or the sounds.
 */
#include "session/MediaSession.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/base/Log.h"
#include "platform/base/Value.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/SocketAddress.h"
#include "session/FirewallPuncherService.h"
#include "session/MediaDatagram.h"
#include "session/MediaSocketSender.h"
#include "session/SessionManagerImpl.h"
#include "session/ZuVOCodec.h"
#include "session/ZuVOSounds.h"

namespace zuvo {

namespace {

constexpr const char* kTag = "MediaSession";

// Errors a receive shrugs off. A refusal only says that nothing listens at the server's port right
// now (each punch draws one): re-opening on it would punch again and again, thousands of times a
// second; the punch schedule keeps trying instead.
bool isIgnoredReceiveError(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNREFUSED;
}

void post(const char* name, platform::ValueDict userInfo = {}) {
  platform::NotificationCenter::defaultCenter().post(name, nullptr, std::move(userInfo));
}

}  // namespace

// The sender is built from socket_, so socket_ must stay declared before sender_ in the class.
MediaSession::MediaSession(SessionManagerImpl& manager, MediaSessionParams params)
    : manager_(manager),
      params_(std::move(params)),
      socket_(platform::UdpSocket::create()),
      sender_(std::make_shared<MediaSocketSender>(socket_)),
      puncher_(FirewallPuncherService::create()) {}

// Also covers a session destroyed without a run, where runMediaSession() has done neither step.
MediaSession::~MediaSession() {
  puncher_->stop();
  socket_->close();
}

std::shared_ptr<platform::RunLoop> MediaSession::runLoop() const {
  std::lock_guard l(loopMutex_);
  return loop_;
}

std::uint64_t MediaSession::punchesSent() const { return puncher_->punchesSent(); }

void MediaSession::deactivate() { active_.store(false); }

void MediaSession::reopenMediaSocket() {
  if (!active_.load()) return;
  // Being a flag, several requests within one slice lead to a single re-open.
  reopenRequested_.store(true);
}

void MediaSession::runMediaSession() {
  // A session deactivated before its thread gets here posts neither the start nor the end
  // notification.
  if (!active_.load()) {
    ended_.store(true);
    return;
  }
  {
    std::lock_guard l(loopMutex_);
    loop_ = platform::RunLoop::currentPtr();
  }
  listenTicks_ = 0;
  datagramsReceived_ = 0;
  idleSnapshot_ = 0;
  repunchSnapshot_ = 0;

  ZuVOCodec& codec = ZuVOCodec::instance();
  ZuVOSounds& sounds = ZuVOSounds::instance();
  codec.clearPlayerBuffer();
  const bool opened = openMediaSocket();
  sounds.forceSpeakersAndBackgroundAudio();
  sounds.playSessionStartSound(params_.userDidInitiateSession);

  platform::ValueArray destinations;
  for (const auto& number : *params_.destinations) destinations.emplace_back(number);
  post("SESSION_DID_START", {{"PTTDestinationsKey", platform::Value(std::move(destinations))}});

  // Must be called on this thread, since the puncher puts its timers on the current run loop, and
  // after the socket has been opened, because the first burst goes out at once.
  puncher_->start(socket_);
  // Without a usable server address no path can ever open: the session ends at once rather than
  // listening into the 30-second silence rule.
  if (!opened) endItself();

  // If the talk loop leaves because the recorder failed while the button is still down, the next
  // pass sends a talk end and a new talk start around a fresh recorder. A player restart likewise
  // comes back through here.
  while (active_.load()) {
    if (manager_.buttonDown()) {
      // Sent before recording starts and matched by the talk end after recording stops, so the
      // burst's audio is sent between the two markers.
      sendTalkStartFrame();
      runTalkLoop();
      sendTalkEndFrame();
    } else {
      runListenLoop();
    }
  }

  // Punching stops before the socket closes, so no timer punches a closed socket.
  puncher_->stop();
  closeMediaSocket();
  post("SESSION_DID_END");
  ended_.store(true);
}

// --- socket ---

bool MediaSession::openMediaSocket() {
  const auto address = platform::SocketAddress::numeric(params_.host, 0);
  if (!address || address->family() != AF_INET) {
    platform::logError(kTag, "Failed to resolve " + params_.host);
    return false;
  }
  if (params_.port <= 0 || params_.port > 0xFFFF) {
    platform::logError(kTag, "media server port " + std::to_string(params_.port) + " is not a UDP port");
    return false;
  }
  if (!socket_->open(platform::IpFamily::V4)) {
    platform::logError(kTag, std::string("media socket could not be opened: ") + std::strerror(errno));
    return true;  // the address is fine; a later re-open may succeed
  }
  // A failed connect shows up as failed sends; the re-open rules take care of it.
  socket_->connect(params_.host, static_cast<std::uint16_t>(params_.port));
  socket_->setBufferSizes(kSocketBufferBytes, kSocketBufferBytes);
  attachMediaSocket();
  return true;
}

void MediaSession::attachMediaSocket() {
  // The calling thread's loop, which is always the session thread's.
  socket_->attach(
      platform::RunLoop::current(),
      [this](platform::UdpSocket&, const platform::Datagram& datagram) { onMediaDatagram(datagram); },
      kMediaReceiveLimit, platform::RunLoopMode::Common);
}

void MediaSession::closeMediaSocket() { socket_->close(); }

void MediaSession::reopenNow() {
  // The session may have ended in the same slice that asked for the re-open; then the socket is
  // left for the final close.
  if (!active_.load()) return;
  closeMediaSocket();
  // The result is not needed: host and port are constant and already passed the checks, or the
  // session would be inactive by now.
  openMediaSocket();
  ++reopens_;
  puncher_->setSocket(socket_);
}

void MediaSession::onMediaDatagram(const platform::Datagram& datagram) {
  if (datagram.error != 0) {
    if (isIgnoredReceiveError(datagram.error)) return;
    platform::logWarning(kTag, std::string("media socket error: ") + std::strerror(datagram.error));
    reopenRequested_.store(true);  // done at the end of this slice
    return;
  }
  // The loops notice the cleared flag at their next check, after the current slice. This datagram
  // is not counted as traffic.
  if (datagram.length == 0) {
    active_.store(false);
    return;
  }
  // Counted before sorting, so datagrams of unknown length also hold off the silence rule.
  ++datagramsReceived_;
  const std::span<const std::uint8_t> bytes = datagram.bytes;  // at most 1024 bytes
  switch (mediaDatagramKind(bytes.size())) {
    case MediaDatagramKind::Audio: ZuVOCodec::instance().playSpeexPacket(mediaPayload(bytes)); break;
    case MediaDatagramKind::Stub: mediaPacketStub(mediaPayload(bytes)); break;
    case MediaDatagramKind::TalkEnd: ZuVOSounds::instance().incomingSoundEnd(); break;
    case MediaDatagramKind::TalkStart: ZuVOSounds::instance().incomingSoundStart(); break;
    case MediaDatagramKind::SessionEnd:
    case MediaDatagramKind::Unknown: break;
  }
}

int MediaSession::mediaPacketStub(std::span<const std::uint8_t>) { return 0; }

void MediaSession::sendTalkStartFrame() { socket_->send(buildTalkStartDatagram()); }

void MediaSession::sendTalkEndFrame() { socket_->send(buildTalkEndDatagram()); }

// --- loops ---

void MediaSession::runSlice() {
  ++slicesBegun_;
  platform::RunLoop::current().runFor(kSliceSeconds, platform::RunLoopMode::Default);
  // Reading and clearing in one step means a request arriving during the re-open stays set and is
  // served after the next slice.
  if (reopenRequested_.exchange(false)) reopenNow();
}

// Records until the button is released, the session ends or the recorder stops running. Each slice
// lasts 0.1 s, so the recorder is checked about every second and the probe runs about every two.
// The four tail slices follow every exit, also when the session has ended.
void MediaSession::runTalkLoop() {
  ZuVOCodec& codec = ZuVOCodec::instance();
  codec.initRecorder();
  codec.startRecordingToSocket(sender_);
  for (int a = 1; active_.load() && manager_.buttonDown(); ++a) {
    runSlice();
    if (a % kProbeEverySlices == 0) probeSimultaneousTalk();
    if (a % kQueueCheckEverySlices == 0 && !codec.isRecorderOk()) break;
  }
  // The tail: capture goes on, so the last words are not cut off.
  for (int i = 0; i < kTailSlices; ++i) runSlice();
  codec.stopRecording();
  codec.freeRecorder();
}

// Reads the socket directly to see whether someone else is talking. Up to five receives of at most
// 0.1 s each can hold up the talk loop for about half a second. What it takes bypasses
// onMediaDatagram(): it is neither played nor added to datagramsReceived_, and talk markers are
// dropped. One audio datagram is enough to post the notification and stop.
void MediaSession::probeSimultaneousTalk() {
  probing_.store(true);
  std::array<std::uint8_t, kMediaReceiveLimit> buffer;
  for (int i = 0; i < kProbeReceives; ++i) {
    const platform::Datagram d = socket_->receive(buffer, kProbeTimeoutSeconds);
    // An error just ends this probe; unlike in onMediaDatagram(), it requests no re-open.
    if (d.error != 0) break;
    if (d.length == 0) {
      // The server ended the session: the end is kept, not dropped with the probe's catch.
      active_.store(false);
      break;
    }
    const auto kind = mediaDatagramKind(d.bytes.size());
    if (kind == MediaDatagramKind::Audio) {
      post("SIMUL_TALK_DETECTED");
      break;
    }
    if (kind == MediaDatagramKind::Stub) mediaPacketStub(mediaPayload(d.bytes));
  }
  probing_.store(false);
}

// Plays incoming audio until the button goes down, the session ends or the player needs a restart.
// The local count a starts over on each entry, while listenTicks_ runs on through the whole
// session. So a talk burst restarts the 30-second wait, but the two early re-open checks happen
// once per session.
void MediaSession::runListenLoop() {
  ZuVOCodec& codec = ZuVOCodec::instance();
  codec.initPlayer();
  codec.startPlayback();
  manager_.setRestartPlayer(false);
  for (int a = 1; active_.load() && !manager_.buttonDown(); ++a) {
    runSlice();
    const int ticks = ++listenTicks_;
    const int received = datagramsReceived_.load();
    if (a % kSilenceCheckEverySlices == 0) {
      // With 5 datagrams at slice 300 the snapshot becomes 5; if the total is still 5 at slice
      // 600, nothing came for 30 s and the session ends. Datagrams handled during talk slices
      // raise the total too.
      if (received == idleSnapshot_) {
        platform::logInfo(kTag, "30 seconds without a datagram: ending the session");
        endItself();
        break;
      }
      idleSnapshot_ = received;
    }
    // Leaving frees the player below; the outer loop then enters again and sets up a new one.
    if (manager_.restartPlayer()) break;
    if (a % kQueueCheckEverySlices == 0 && !codec.isPlayerOk()) break;
    if (ticks == kFirstReopenTick || ticks == kSecondReopenTick) {
      // At tick 30 the total is compared with 0, at tick 60 with the total from tick 30. A path
      // that stayed silent over such a stretch gets a new socket and a fresh burst of punches.
      if (received == repunchSnapshot_) reopenNow();
      repunchSnapshot_ = received;
    }
  }
  codec.stopPlayback();
  codec.freePlayer();
}

void MediaSession::endItself() {
  // This flag alone ends the loops here; the manager is then told which generation stopped.
  active_.store(false);
  manager_.stopSessionGeneration(params_.generation);
}

MediaSessionFactory mediaSessionFactory() {
  return [](SessionManagerImpl& manager, const MediaSessionParams& params) -> std::unique_ptr<MediaSessionInterface> {
    return std::make_unique<MediaSession>(manager, params);
  };
}

}  // namespace zuvo
