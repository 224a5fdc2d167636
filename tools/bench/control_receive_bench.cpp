// The control channel's receive path over a recorded stream of 100,000 mixed server frames, read in
// 10240-byte reads, against a plain loop of ParseFromArray over the same bodies.
//
//   BM_BareParse     ParseFromArray of each body into one reused envelope
//   BM_FrameLoop     cutting the reads into frames, parse and required-field check (no dispatch)
//   BM_ReceivePath   the whole read side: frame loop and dispatch, with parts that do nothing behind
//                    it and the acknowledgements serialised onto a stream that discards them
//
// Each reports frames per second (items_per_second) and the heap bytes allocated per frame.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>

#include "ProtoBuf/Framing.h"
#include "contacts/PhoneContacts.h"
#include "net/ControlFrameLoop.h"
#include "net/ControlRxTxImpl.h"
#include "net/NoContactNames.h"
#include "net/ReachabilityObserver.h"
#include "platform/base/Log.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/FakeReachability.h"
#include "platform/runloop/RunLoop.h"

// --- heap accounting ---
// Every allocation of the process goes through this pair, so malloc and free match by construction
// (the compiler's new/delete pairing check cannot see that across the replaced operators).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// A running total of the bytes asked of operator new. Nothing subtracts from it when memory is
// freed, so a benchmark reads it before and after its loop and takes the difference.
std::atomic<std::uint64_t> gAllocatedBytes{0};
}

// Adds the requested size, not what malloc really sets aside. Relaxed order is enough, because the
// counter is only a sum and no other data is published through it.
void* operator new(std::size_t size) {
  gAllocatedBytes.fetch_add(size, std::memory_order_relaxed);
  // malloc(0) may return null, while operator new has to return a usable pointer, so a request for
  // zero bytes becomes one for a single byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced as well, since compilers may call it instead of the plain one,
// and both must hand memory from malloc back to free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace ctl = zuvo::wire::control;

// --- the recorded stream ---

ctl::ZuvoMessage envelope(std::int64_t stamp) {
  ctl::ZuvoMessage m;
  m.set_devicetype("server");
  m.set_timestamp(stamp);
  m.set_version(1);
  return m;
}

void fillNumber(ctl::GlobalizedNumber* n, const std::string& number) {
  n->set_countrycode("us");
  n->set_phonenumber(number);
}

// One frame of the mix: per 20 frames, 9 chat messages of 10 to 400 characters, 4 chat
// acknowledgements, 3 keep-alive answers, and one each of registration, storage and session answers
// and session end.
ctl::ZuvoMessage mixedFrame(int i, std::mt19937& rng) {
  ctl::ZuvoMessage m = envelope(1767225600000 + i);
  // The kind repeats every 20 frames, so 100,000 frames hold 5,000 rounds and 45,000 chat
  // messages. Frame 37, for example, has kind 17 and becomes a storage answer.
  const int kind = i % 20;
  if (kind < 9) {
    ctl::ChatMessage* chat = m.mutable_chatmessage();
    chat->set_msgid(i);
    // 1000 + i % 9000 stays within 1000 to 9999, so the sender has ten digits throughout: frame 0
    // gives 5550001000, and frame 9000 would give the same again.
    fillNumber(chat->mutable_from(), "555000" + std::to_string(1000 + i % 9000));
    fillNumber(chat->add_to(), "5551234567");
    // rng() % 391 is 0 to 390, which makes the length 10 to 400. Only chat frames draw from the
    // generator, so changing the mix also changes the lengths of the later messages.
    chat->set_message(std::string(10 + rng() % 391, 'a' + static_cast<char>(i % 26)));
    chat->set_mediatype(0);
  } else if (kind < 13) {
    ctl::ChatMessageAck* ack = m.mutable_chatmessageack();
    ack->set_msgid(i);
    fillNumber(ack->mutable_from(), "5550001234");
    fillNumber(ack->mutable_to(), "5551234567");
  } else if (kind < 16) {
    m.mutable_keepaliveresps()->set_alive(true);
  } else if (kind == 16) {
    m.mutable_registerresps()->set_ok(true);
  } else if (kind == 17) {
    ctl::StorageRespS* s = m.mutable_storageresps();
    for (int p = 0; p < 2; ++p) {
      ctl::UrlPair* pair = s->add_urlpairs();
      pair->set_geturl("http://127.0.0.1:47103/media/" + std::to_string(i) + "-" + std::to_string(p));
      pair->set_puturl("http://127.0.0.1:47103/media/" + std::to_string(i) + "-" + std::to_string(p));
    }
    s->set_uses3rrs(false);
  } else if (kind == 18) {
    ctl::SessionRespS* r = m.mutable_sessionresps();
    r->set_proceed(true);
    r->set_sessionid(i);
    r->set_udpserver("127.0.0.1");
    r->set_destport(47102);
  } else {
    m.mutable_endsessions()->set_sessionid(i);
  }
  return m;
}

// Holds the same messages twice, in the same order: framed back to back in stream, and as bare
// bodies without framing. This lets the parse-only benchmark and the two stream benchmarks work on
// equal content.
struct Recording {
  static constexpr int kFrames = 100000;
  std::vector<std::uint8_t> stream;
  std::vector<std::string> bodies;

  Recording() {
    // The fixed seed gives the same message lengths in each process, so results from separate runs
    // can be compared.
    std::mt19937 rng(42);
    // One buffer of the largest sendable size serves all frames. Only the first bytesWritten bytes
    // are appended, so leftovers of a longer earlier frame don't reach the stream.
    std::vector<std::uint8_t> frame(zuvo::wire::kMaxSendFrameBytes);
    for (int i = 0; i < kFrames; ++i) {
      const ctl::ZuvoMessage m = mixedFrame(i, rng);
      const auto written = zuvo::wire::writeFrame(m, frame);
      // A skipped frame would leave stream and bodies out of step and make the later frame counts
      // fail, so the process stops here.
      if (!written.ok()) std::abort();
      stream.insert(stream.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(written.bytesWritten));
      bodies.push_back(m.SerializeAsString());
    }
  }
};

const Recording& recording() {
  // Built on the first call and then shared. It is deliberately never deleted. The benchmarks call
  // this before they read the byte counter, which keeps the recording's own allocations out of
  // their figures.
  static const Recording* r = new Recording();
  return *r;
}

// --- parts that do nothing ---

class NullSessions final : public zuvo::ControlSessionManager {
public:
  // The answers here and in getAllowSession are constant, and the setters keep nothing, so no
  // frame can change what a later one sees from this part.
  bool isInSession() override { return false; }
  void startSession(std::int32_t, const std::string&, std::int32_t, bool, const std::vector<std::string>&) override {}
  void endSessionById(std::int32_t) override {}
  void setButtonDown(bool) override {}
  void reopenSessionSocket() override {}
  bool getAllowSession() override { return true; }
  void setAllowSession(bool) override {}
  void setMessage(const std::string&) override {}
};

class NullChats final : public zuvo::ControlChatManager {
public:
  std::vector<std::string> destinationStringsWithSource(const ctl::GlobalizedNumber&,
                                                        const GlobalizedNumbers&) override {
    return {};
  }
  zuvo::ChatSummary chatWithParticipantNumbers(const std::vector<std::string>&) override { return {}; }
  // The message arrives by value, so handing it over is part of the measured cost. DoNotOptimize
  // keeps the read of the id from being removed.
  void didReceiveMessage(ctl::ChatMessage message, zuvo::platform::Date) override {
    benchmark::DoNotOptimize(message.msgid());
  }
  void didReceiveMessageAck(ctl::ChatMessageAck ack) override { benchmark::DoNotOptimize(ack.msgid()); }
  void didReceiveStorageResponse(ctl::StorageRespS response) override {
    benchmark::DoNotOptimize(response.urlpairs_size());
  }
};

class NullContactTime final : public zuvo::ServerContactRecorder {
public:
  void saveServerContactTime() override {}
};

class NullNotifications final : public zuvo::LocalNotificationPresenter {
public:
  void presentLocalNotificationNow(const zuvo::ControlLocalNotification&) override {}
};

// Open, takes every byte and keeps none.
class DiscardStream final : public zuvo::ControlStream {
public:
  void setVoipServiceType(bool) override {}
  // The event handler is dropped, so this stream never reports an event. The benchmark pushes its
  // bytes in through receiveBytes instead.
  bool open(zuvo::platform::RunLoop&, EventHandler) override { return true; }
  std::ptrdiff_t read(std::span<std::uint8_t>) override { return zuvo::platform::TcpStreamPair::kWouldBlock; }
  // Accepting the full length each time means a sender never sees a partial write or a full
  // buffer.
  std::ptrdiff_t write(std::span<const std::uint8_t> bytes) override {
    written += bytes.size();
    return static_cast<std::ptrdiff_t>(bytes.size());
  }
  void close() override {}
  zuvo::platform::StreamStatus status() const override { return zuvo::platform::StreamStatus::Open; }
  std::size_t written = 0;
};

// Owns everything the receive path needs and brings it to the connected state without a network.
// BM_ReceivePath builds it before the byte counter is read.
struct Channel {
  Channel() {
    zuvo::platform::setMinLogLevel(zuvo::platform::LogLevel::Warning);
    // The process id in the name keeps two benchmark processes from sharing, and deleting, the
    // same directory.
    home = std::filesystem::temp_directory_path() / ("zuvo-bench-control-" + std::to_string(::getpid()));
    scopedHome = std::make_unique<zuvo::platform::ScopedHome>(home);
    zuvo::PhoneContacts::setMyCountryCode("us");
    // The same number that mixedFrame puts in the "to" field of chat messages and
    // acknowledgements, so these frames are addressed to this client.
    zuvo::PhoneContacts::setPhoneNumber("5551234567");
    reach = std::make_shared<zuvo::platform::FakeReachability>();
    observer = std::make_unique<zuvo::ReachabilityObserver>(reach, zuvo::platform::RunLoop::current());
    zuvo::ControlHooks::Parts parts;
    parts.sessionManager = std::make_shared<NullSessions>();
    parts.chatManager = std::make_shared<NullChats>();
    parts.contactNames = std::make_shared<zuvo::NoContactNames>();
    parts.serverContactRecorder = std::make_shared<NullContactTime>();
    parts.notificationPresenter = std::make_shared<NullNotifications>();
    // The observer is passed as a raw pointer and stays owned by Channel, so it has to outlive
    // impl.
    impl = std::make_unique<zuvo::ControlRxTxImpl>(std::move(parts), observer.get());
    // The number of this attempt is kept because the stream is published under it, the state is
    // marked connected with it, and BM_ReceivePath builds its connection with it. All three must
    // carry the same value.
    generation = impl->state().beginAttempt();
    impl->sender().publish(stream, generation);
    impl->state().markConnected(generation);
  }
  // impl goes first because it was given the raw observer pointer. The scoped home ends before its
  // directory is deleted, and the error_code overload keeps a failed removal from throwing out of
  // the destructor.
  ~Channel() {
    impl.reset();
    observer.reset();
    scopedHome.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }

  std::filesystem::path home;
  std::unique_ptr<zuvo::platform::ScopedHome> scopedHome;
  std::shared_ptr<zuvo::platform::FakeReachability> reach;
  std::unique_ptr<zuvo::ReachabilityObserver> observer;
  std::unique_ptr<zuvo::ControlRxTxImpl> impl;
  // Member initialisers run before the constructor body, so the stream already exists when it is
  // published. Keeping a reference here also lets the benchmark read the written count at the end.
  std::shared_ptr<DiscardStream> stream = std::make_shared<DiscardStream>();
  zuvo::ConnectionState::Generation generation = 0;
};

// Call this straight after the timed loop, because anything allocated before the counter is read
// is charged to the frames. With 10 iterations there are 1,000,000 frames, so a difference of
// 50,000,000 bytes is reported as 50 per frame.
void reportPerFrame(benchmark::State& state, std::uint64_t allocatedBefore) {
  const double frames = static_cast<double>(state.iterations()) * Recording::kFrames;
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["alloc_bytes_per_frame"] =
      static_cast<double>(gAllocatedBytes.load(std::memory_order_relaxed) - allocatedBefore) / frames;
}

void BM_BareParse(benchmark::State& state) {
  const Recording& r = recording();
  // Declared outside the loop because ParseFromArray clears the message before filling it, so one
  // object can take each body in turn.
  ctl::ZuvoMessage message;
  const std::uint64_t before = gAllocatedBytes.load();
  for (auto _ : state) {
    for (const std::string& body : r.bodies) {
      const bool ok = message.ParseFromArray(body.data(), static_cast<int>(body.size()));
      benchmark::DoNotOptimize(ok);
    }
  }
  reportPerFrame(state, before);
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_FrameLoop(benchmark::State& state) {
  const Recording& r = recording();
  // The loop object outlives the single reads, since a frame may begin in one read and end in the
  // next. The recording ends on a frame boundary, so each new pass starts at the beginning of a
  // frame.
  zuvo::ControlFrameLoop loop;
  std::uint64_t handled = 0;
  const zuvo::ControlFrameLoop::Handler handler = [&handled](ctl::ZuvoMessage&) { ++handled; };
  const std::uint64_t before = gAllocatedBytes.load();
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < r.stream.size(); pos += zuvo::ControlFrameLoop::kReadSize) {
      // The last read is cut to what remains: a stream of 25,000 bytes would be fed as 10240,
      // 10240 and 4520.
      const std::size_t n = std::min(zuvo::ControlFrameLoop::kReadSize, r.stream.size() - pos);
      // One feed may stop with frames still waiting, so drain is repeated until the outcome
      // changes, and only then does the next read follow.
      auto outcome = loop.feed(std::span<const std::uint8_t>(r.stream.data() + pos, n), handler);
      while (outcome == zuvo::ControlFrameLoop::Outcome::MoreFrames) outcome = loop.drain(handler);
    }
  }
  reportPerFrame(state, before);
  // Guards the figures: if parsing stopped early or frames were left behind, the speed would look
  // better than it is, so the run is marked as failed.
  if (handled != static_cast<std::uint64_t>(state.iterations()) * Recording::kFrames)
    state.SkipWithError("lost frames");
}
BENCHMARK(BM_FrameLoop)->Unit(benchmark::kMillisecond);

void BM_ReceivePath(benchmark::State& state) {
  const Recording& r = recording();
  Channel channel;
  // Holds the framing state across reads and iterations, and its dispatched counter is what the
  // check after the loop relies on.
  auto connection = std::make_shared<zuvo::ControlConnection>(channel.generation, nullptr, nullptr);
  const std::uint64_t before = gAllocatedBytes.load();
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < r.stream.size(); pos += zuvo::ControlFrameLoop::kReadSize) {
      const std::size_t n = std::min(zuvo::ControlFrameLoop::kReadSize, r.stream.size() - pos);
      channel.impl->receiveBytes(*connection, std::span<const std::uint8_t>(r.stream.data() + pos, n));
    }
  }
  reportPerFrame(state, before);
  if (connection->frames.counters().dispatched != static_cast<std::uint64_t>(state.iterations()) * Recording::kFrames) {
    state.SkipWithError("lost frames");
  }
  // A total over all iterations, not a value per frame, so it grows with the iteration count the
  // library picks.
  state.counters["ack_bytes_written"] = static_cast<double>(channel.stream->written);
}
BENCHMARK(BM_ReceivePath)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
