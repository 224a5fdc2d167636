#pragma once
// The control server stand-in: TCP on loopback, varint32-length-prefixed ZuvoMessage frames both
// ways. The protocol logic is ControlSwitchboard's; this class runs the sockets on one thread of its
// own (poll over the listener, the connections and a wake-up event) and offers the knobs and test
// hooks. Every public operation may be called from any thread.
//
// Reading: a client's frames may be cut anywhere across reads; bodies up to 2000 bytes are taken. A
// frame that is too long, has a bad prefix or does not parse (malformed, or a required field
// missing) closes that client's connection and no other.
//
// Time: delays and split-write gaps run on the clock that was current when start() was called (a
// manual clock in a test moves them with advance()); waits of the test hooks are bounded in real
// time, so a test on a manual clock cannot hang in them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "services/ControlConnection.h"
#include "services/ControlSwitchboard.h"
#include "services/StandIn.h"
#include "services/UniqueFd.h"
#include "services/WakeEvent.h"

namespace zuvo::services {

struct ControlStandInOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;  // 0: the kernel chooses; port() tells
  ControlSwitchboard::Config switchboard;
};

class ControlStandIn final : public StandIn {
public:
  using Envelope = wire::control::ZuvoMessage;

  static constexpr std::size_t kReadBytes = 10240;
  // A client that does not read its answers is dropped once this much waits for it.
  static constexpr std::size_t kMaxQueuedBytes = 4 << 20;
  static constexpr std::size_t kMaxConnections = 512;
  static constexpr std::size_t kReceivedHistory = 256;

  explicit ControlStandIn(ControlStandInOptions options = {});
  ~ControlStandIn() override;

  std::string name() const override { return "control"; }
  // Binds the configured port; after a stop, a new start binds the port the first start got.
  bool start(std::string& error) override;
  void stop() override;
  std::uint16_t port() const override { return port_.load(); }

  // --- knobs ---
  // Reads and handles everything but writes nothing at all.
  void setSilent(bool on) { silent_ = on; }
  // Every frame it writes waits this long (answers, relays, invitations).
  void setAnswerDelay(double seconds);
  // Closes the listening port (connects are refused) until turned off; connections stay. Takes
  // effect before it returns.
  void setRefuseConnections(bool on);
  // Every frame it writes is replaced by a frame with a correct length whose body does not parse.
  void setGarbageAnswers(bool on) { garbage_ = on; }
  // Every frame goes out one byte per write, `gapSeconds` apart.
  void setSplitWrites(bool on, double gapSeconds = 0);
  // Every frame is preceded by a well-formed frame with a body of `bodyBytes` (over the client's
  // 2000-byte cap by default).
  void setOversizeFrames(bool on, std::size_t bodyBytes = 2100);
  // The frames that are due together go out in one write.
  void setCoalesceWrites(bool on) { coalesce_ = on; }
  // `useS3Rrs` of storage answers.
  void setReducedRedundancy(bool on);
  // Answers each registration and then closes that connection, once the answer is out.
  void setCloseAfterRegistration(bool on) { closeAfterRegistration_ = on; }
  // Closes every client connection, or the one registered as `userKey`; done when it returns.
  void dropConnections();
  bool dropConnection(const std::string& userKey);

  // --- test hooks ---
  // Keys ("cc#number") of the connections registered now, sorted.
  std::vector<std::string> registeredNumbers() const;
  // Waits (at most `timeoutSeconds` of real time) until `userKey` is registered on a connection.
  bool waitForRegistration(const std::string& userKey, double timeoutSeconds) const;
  // Makes a number known without a connection, as if it had registered once.
  void addKnownUser(const UserNumber& user);
  // Writes frames (in one write) or raw bytes to the connection registered as `userKey`, past every
  // knob. False when no such connection exists or a frame cannot be written.
  bool injectFrames(const std::string& userKey, const std::vector<Envelope>& frames);
  bool injectFrame(const std::string& userKey, const Envelope& frame) { return injectFrames(userKey, {frame}); }
  bool injectBytes(const std::string& userKey, std::vector<std::uint8_t> bytes);
  // Ends a session (EndSessionS to its members, the relay told); false for an unknown id.
  bool endSession(std::int32_t sessionId);
  std::vector<ControlSessionInfo> sessions() const;
  ControlCounters counters() const;
  // The last envelopes received from clients, oldest first.
  std::vector<Envelope> receivedMessages() const;
  std::size_t connectionCount() const;

private:
  void run();
  void applyListenerState();  // loop thread, lock held
  void acceptAll();
  void readFrom(ControlConnection& c);
  void handleFrame(ControlConnection& c, const Envelope& message);
  void deliver(const std::vector<ControlSwitchboard::Delivery>& deliveries);
  void send(ControlConnection& c, const Envelope& message);
  void enqueueFrame(ControlConnection& c, std::vector<std::uint8_t> bytes, double due);
  void closeConnection(std::uint64_t id);
  // Waits until the loop has run a whole turn that began after the call (lock held on entry).
  void awaitTurn(std::unique_lock<std::mutex>& lock);

  const ControlStandInOptions options_;
  std::atomic<std::uint16_t> port_{0};
  std::shared_ptr<platform::Clock> clock_;
  platform::Clock::ListenerId clockListener_ = 0;

  std::atomic<bool> silent_{false};
  std::atomic<bool> garbage_{false};
  std::atomic<bool> coalesce_{false};
  std::atomic<bool> closeAfterRegistration_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  ControlSwitchboard switchboard_;
  std::map<std::uint64_t, std::unique_ptr<ControlConnection>> connections_;
  std::deque<Envelope> received_;
  UniqueFd listener_;
  std::shared_ptr<WakeEvent> wake_;  // shared with the clock's advance listener
  std::thread thread_;
  bool running_ = false;
  bool stopping_ = false;
  bool refuse_ = false;
  double answerDelay_ = 0;
  bool split_ = false;
  double splitGap_ = 0;
  bool oversize_ = false;
  std::size_t oversizeBytes_ = 2100;
  std::uint64_t nextConnectionId_ = 1;
  std::uint64_t turn_ = 0;
};

}  // namespace zuvo::services
