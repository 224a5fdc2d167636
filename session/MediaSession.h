#pragma once
// One push-to-talk session between this device and the media server, run on its session thread:
// a UDP socket connected to the server, NAT punching, talk bursts while the talk button is held and
// listening while it is up, until the session is deactivated, the server sends an empty datagram or
// 30 seconds of listening pass without a datagram.
//
// The session thread turns its run loop only in slices of 0.1 s (default mode); the tail after a
// talk burst is four more slices. The socket's read callback, the punch timers and the codec's
// queue callbacks all run inside these slices, on the session thread.
//
// The socket has one owner, the session thread. A re-open asked for from another thread (the
// control channel after a reconnect) is only noted and is done by the session thread at the end of
// its current slice, so no other thread ever closes, reopens or reads the socket. The socket object
// stays the same across re-opens, so capture always sends on the current descriptor.
//
// Receive errors: EAGAIN, EINTR and ECONNREFUSED (nothing listens at the server's port yet; the
// punch schedule keeps trying) are ignored; any other error re-opens the socket, at most once a
// slice. The socket is connected, so only the server's datagrams reach it. An empty datagram ends
// the session also when the simultaneous-talk probe takes it. A server address that is not dotted
// IPv4 (or a port outside 1..65535) gives no path at all: the session ends at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/net/UdpSocket.h"
#include "platform/runloop/RunLoop.h"
#include "session/MediaSessionFactory.h"
#include "session/MediaSessionInterface.h"

namespace zuvo {

class FirewallPuncherService;
class MediaSocketSender;
class SessionManagerImpl;

class MediaSession final : public MediaSessionInterface {
public:
  static constexpr double kSliceSeconds = 0.1;
  static constexpr int kTailSlices = 4;                // 0.4 s after each burst
  static constexpr int kSocketBufferBytes = 204800;    // both directions
  static constexpr double kProbeTimeoutSeconds = 0.1;  // per receive of the probe
  static constexpr int kProbeReceives = 5;
  static constexpr int kProbeEverySlices = 20;          // while talking
  static constexpr int kQueueCheckEverySlices = 10;     // recorder / player still running?
  static constexpr int kSilenceCheckEverySlices = 300;  // 30 s of one listen loop
  static constexpr int kFirstReopenTick = 30;           // 3 s of listening in the session
  static constexpr int kSecondReopenTick = 60;          // 6 s

  // `manager` gives the talk button and the restart-player flag and outlives the session.
  MediaSession(SessionManagerImpl& manager, MediaSessionParams params);
  ~MediaSession() override;
  MediaSession(const MediaSession&) = delete;
  MediaSession& operator=(const MediaSession&) = delete;

  void runMediaSession() override;
  void deactivate() override;
  // Any thread: the session thread re-opens the socket at the end of its current slice.
  void reopenMediaSocket() override;

  // Diagnostics and tests.
  bool isActive() const { return active_.load(); }
  // The run is over (after "SESSION_DID_END", or at once for a session deactivated before it).
  bool hasEnded() const { return ended_.load(); }
  // The loop of the thread running the session (null before the run).
  std::shared_ptr<platform::RunLoop> runLoop() const;
  // Slices begun since the run started; inside a slice, the number of that slice.
  std::uint64_t slicesBegun() const { return slicesBegun_.load(); }
  bool isProbing() const { return probing_.load(); }
  int listenTicks() const { return listenTicks_.load(); }
  int datagramsReceived() const { return datagramsReceived_.load(); }
  int reopenCount() const { return reopens_.load(); }
  std::uint64_t punchesSent() const;

private:
  bool openMediaSocket();
  void attachMediaSocket();
  void closeMediaSocket();
  void reopenNow();
  void onMediaDatagram(const platform::Datagram& datagram);
  void runTalkLoop();
  void runListenLoop();
  void sendTalkStartFrame();
  void sendTalkEndFrame();
  void probeSimultaneousTalk();
  int mediaPacketStub(std::span<const std::uint8_t> payload);
  // One 0.1-second slice of the run loop, then a re-open if one was asked for.
  void runSlice();
  // The session ends itself (silence, no usable server address).
  void endItself();

  SessionManagerImpl& manager_;
  const MediaSessionParams params_;
  const std::shared_ptr<platform::UdpSocket> socket_;
  const std::shared_ptr<MediaSocketSender> sender_;
  const std::shared_ptr<FirewallPuncherService> puncher_;  // started and stopped by the run

  std::atomic<bool> active_{true};
  std::atomic<bool> reopenRequested_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> probing_{false};
  std::atomic<std::uint64_t> slicesBegun_{0};
  std::atomic<int> listenTicks_{0};
  std::atomic<int> datagramsReceived_{0};
  std::atomic<int> reopens_{0};
  int idleSnapshot_ = 0;     // session thread only
  int repunchSnapshot_ = 0;  // session thread only

  mutable std::mutex loopMutex_;
  std::shared_ptr<platform::RunLoop> loop_;
};

// Makes the real media session of each start (the session manager's default).
MediaSessionFactory mediaSessionFactory();

}  // namespace zuvo
