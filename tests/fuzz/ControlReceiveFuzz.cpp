// Arbitrary server bytes through the control channel's read side: frame loop, parse and dispatch,
// with recording parts behind it and a connected fake stream taking the acknowledgements.
//
// Input: the first byte picks a chunk size (1 to 256), the rest is the stream. The stream is fed once
// whole and once in chunks (the run loop turning between chunks, so frames beyond one turn's cap are
// handled too); both must hand the same messages on, in the same order, and nothing may be held
// beyond one partial frame.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "ProtoBuf/ProtobufLogging.h"
#include "contacts/PhoneContacts.h"
#include "net/ControlRxTxImpl.h"
#include "net/ReachabilityObserver.h"
#include "net/RecordingSessionManager.h"
#include "platform/base/Log.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/FakeReachability.h"
#include "platform/runloop/RunLoop.h"
#include "tests/net/support/RecordingHooks.h"
#include "tests/net/support/WireFrames.h"

namespace {

namespace ctl = zuvo::wire::control;
using zuvo::ControlConnection;
using zuvo::ControlRxTxImpl;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Environment {
  Environment() {
    zuvo::platform::setLogSink([](zuvo::platform::LogLevel, std::string_view, std::string_view) {});
    zuvo::wire::installProtobufLogHandler();
    home = std::filesystem::temp_directory_path() / ("zuvo-fuzz-control-" + std::to_string(::getpid()));
    scopedHome = std::make_unique<zuvo::platform::ScopedHome>(home);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("zuvo-fuzz-control-" + std::to_string(::getpid())), ignored);
    });
    zuvo::PhoneContacts::setMyCountryCode("us");
    zuvo::PhoneContacts::setPhoneNumber("5551234567");
    reach = std::make_shared<zuvo::platform::FakeReachability>();
    observer = std::make_unique<zuvo::ReachabilityObserver>(reach, zuvo::platform::RunLoop::current());
    impl = std::make_unique<ControlRxTxImpl>(zuvo::ControlHooks::Parts{}, observer.get());
  }

  std::filesystem::path home;
  std::unique_ptr<zuvo::platform::ScopedHome> scopedHome;
  std::shared_ptr<zuvo::platform::FakeReachability> reach;
  std::unique_ptr<zuvo::ReachabilityObserver> observer;
  std::unique_ptr<ControlRxTxImpl> impl;
};

struct Trace {
  std::vector<std::int32_t> chats;
  std::size_t acks = 0;
  std::size_t storage = 0;
  std::size_t sessionStarts = 0;
  std::size_t ends = 0;
  std::size_t notifications = 0;
  std::size_t written = 0;
  bool registered = false;
  bool connected = false;
  bool operator==(const Trace&) const = default;
};

// One connection fed with `chunk`-sized reads (0: the whole stream at once).
Trace feed(Environment& env, std::span<const std::uint8_t> bytes, std::size_t chunk) {
  ControlRxTxImpl& impl = *env.impl;
  auto chats = std::make_shared<zuvo::testing::RecordingChatManager>();
  auto sessions = std::make_shared<zuvo::RecordingSessionManager>();
  auto notifications = std::make_shared<zuvo::testing::RecordingNotificationPresenter>();
  impl.hooks().setChatManager(chats);
  impl.hooks().setSessionManager(sessions);
  impl.hooks().setNotificationPresenter(notifications);
  impl.hooks().setContactNames(std::make_shared<zuvo::testing::FakeContactNames>());
  impl.hooks().setServerContactRecorder(std::make_shared<zuvo::testing::RecordingServerContactRecorder>());

  zuvo::platform::RunLoop& loop = zuvo::platform::RunLoop::current();
  const auto generation = impl.state().beginAttempt();
  auto stream = std::make_shared<zuvo::testing::FakeControlStream>("127.0.0.1", 1);
  stream->open(loop, [](zuvo::platform::StreamEvent) {});
  stream->accept();
  impl.sender().publish(stream, generation);
  impl.state().markConnected(generation);
  auto connection = std::make_shared<ControlConnection>(generation, nullptr, loop.shared_from_this());

  const std::size_t step = chunk == 0 ? bytes.size() : chunk;
  for (std::size_t pos = 0; pos < bytes.size(); pos += step) {
    const std::size_t n = std::min(step, bytes.size() - pos);
    while (connection->drainScheduled) loop.runUntilIdle();
    impl.receiveBytes(*connection, bytes.subspan(pos, n));
    // Held bytes: at most one partial frame (prefix and capped body) and the read just made,
    // unless frames wait for their turn.
    if (!connection->drainScheduled) {
      check(connection->frames.bufferedBytes() <= zuvo::wire::kMaxPrefixBytes + zuvo::wire::kMaxReceiveBodyBytes + n);
    }
  }
  while (connection->drainScheduled) loop.runUntilIdle();
  loop.runUntilIdle();

  Trace trace;
  for (const auto& m : chats->messages()) trace.chats.push_back(m.message.msgid());
  trace.acks = chats->acks().size();
  trace.storage = chats->storageResponses().size();
  trace.sessionStarts = sessions->starts().size();
  trace.ends = sessions->ends().size();
  trace.notifications = notifications->presented().size();
  trace.written = stream->writtenMessages().size();
  trace.registered = impl.isRegistered();
  trace.connected = impl.isConnected();
  impl.sender().unpublish(stream.get());
  stream->close();
  // Every frame written in answer is whole and parses.
  check(zuvo::testing::parseFrames(stream->written()).size() == trace.written);
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Environment* env = new Environment();
  if (size == 0) return 0;
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  const Trace whole = feed(*env, stream, 0);
  const Trace chunked = feed(*env, stream, chunk);
  check(whole == chunked);
  return 0;
}
