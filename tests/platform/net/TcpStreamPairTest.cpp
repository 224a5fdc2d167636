#include "platform/net/TcpStreamPair.h"

#include "tests/platform/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zuvo::platform;
using zuvo::testing::pumpFor;
using zuvo::testing::pumpUntil;

namespace {

// A blocking listener on a loopback ephemeral port; accepts with a bounded wait.
class Listener {
public:
  explicit Listener(int family = AF_INET) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    auto a = *SocketAddress::numeric(family == AF_INET6 ? "::1" : "127.0.0.1", 0);
    if (::bind(fd_, a.data(), a.size()) != 0 || ::listen(fd_, 8) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = SocketAddress(reinterpret_cast<sockaddr*>(&ss), len).port();
  }
  ~Listener() {
    for (int c : accepted_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }

  // The next accepted connection, -1 after 2 s.
  int accept() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return -1;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) accepted_.push_back(c);
    return c;
  }

private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> accepted_;
};

// Reads what the peer sent until `n` bytes arrived or 2 s passed.
std::string readN(int fd, std::size_t n) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) break;
    const ssize_t got = ::recv(fd, buf, sizeof(buf), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

// A port on which nothing listens (bound, then released).
std::uint16_t closedPort() {
  Listener l;
  return l.port();
}

struct Recorder {
  std::vector<StreamEvent> events;
  std::string received;
  int count(StreamEvent e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
  bool has(StreamEvent e) const { return count(e) > 0; }
  // A handler that records every event and reads all bytes offered.
  TcpStreamPair::EventHandler handler() {
    return [this](TcpStreamPair& pair, StreamEvent e) {
      events.push_back(e);
      if (e == StreamEvent::HasBytesAvailable) {
        std::uint8_t buf[1024];
        for (;;) {
          const auto n = pair.read(buf);
          if (n <= 0) break;
          received.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
        }
      }
    };
  }
};

class TcpStreamPairTest : public ::testing::Test {
protected:
  RunLoop& loop = RunLoop::current();
};

}  // namespace

TEST_F(TcpStreamPairTest, OpenThenCanAcceptOnceThenAgainOnlyAfterAWrite) {
  Listener server;
  ASSERT_TRUE(server.ok());
  Recorder rec;
  auto pair = TcpStreamPair::create("127.0.0.1", server.port());
  pair->setEventHandler(rec.handler());
  pair->setVoipServiceType(true);
  ASSERT_TRUE(pair->open(loop));
  EXPECT_FALSE(pair->open(loop)) << "a pair opens once";
  const int peer = server.accept();
  ASSERT_GE(peer, 0);

  ASSERT_TRUE(pumpUntil(loop, [&] { return rec.has(StreamEvent::CanAcceptBytes); }));
  pumpFor(loop, 30);
  EXPECT_EQ(rec.events, (std::vector<StreamEvent>{StreamEvent::OpenCompleted, StreamEvent::CanAcceptBytes}));
  EXPECT_EQ(pair->status(), StreamStatus::Open);
  EXPECT_EQ(pair->peerAddress().port(), server.port());

  // The service type: keep-alive and no delay on the socket.
  int keepAlive = 0, noDelay = 0;
  socklen_t len = sizeof(int);
  getsockopt(pair->nativeHandle(), SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &len);
  len = sizeof(int);
  getsockopt(pair->nativeHandle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &len);
  EXPECT_EQ(keepAlive, 1);
  EXPECT_EQ(noDelay, 1);

  EXPECT_EQ(pair->write(std::string("hello")), 5);
  ASSERT_TRUE(pumpUntil(loop, [&] { return rec.count(StreamEvent::CanAcceptBytes) == 2; }));
  pumpFor(loop, 30);
  EXPECT_EQ(rec.count(StreamEvent::CanAcceptBytes), 2) << "one more per write, not one per turn";
  EXPECT_EQ(readN(peer, 5), "hello");

  // Bytes from the peer.
  ASSERT_EQ(::send(peer, "world", 5, 0), 5);
  ASSERT_TRUE(pumpUntil(loop, [&] { return rec.received == "world"; }));
  EXPECT_EQ(rec.count(StreamEvent::OpenCompleted), 1);
}

TEST_F(TcpStreamPairTest, WithoutTheServiceTypeNoKeepAlive) {
  Listener server;
  Recorder rec;
  auto pair = TcpStreamPair::connect("127.0.0.1", server.port(), loop, rec.handler());
  ASSERT_TRUE(pumpUntil(loop, [&] { return rec.has(StreamEvent::OpenCompleted); }));
  int keepAlive = 1;
  socklen_t len = sizeof(int);
  getsockopt(pair->nativeHandle(), SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &len);
  EXPECT_EQ(keepAlive, 0);
  pair->setVoipServiceType(true);  // applies to the open socket at once
  len = sizeof(int);
  getsockopt(pair->nativeHandle(), SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &len);
  EXPECT_EQ(keepAlive, 1);
}

TEST_F(TcpStreamPairTest, PeerDataThenCloseGivesBytesThenEndAndNothingAfter) {
  Listener server;
  Recorder rec;
  auto pair = TcpStreamPair::connect("127.0.0.1", server.port(), loop, rec.handler());
  const int peer = server.accept();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
  ::shutdown(peer, SHUT_RDWR);

  ASSERT_TRUE(pumpUntil(loop, [&] { return rec.has(StreamEvent::EndEncountered); }));
  pumpFor(loop, 30);
  EXPECT_EQ(rec.received, "abc");
  EXPECT_EQ(rec.count(StreamEvent::EndEncountered), 1);
  EXPECT_EQ(rec.events.back(), StreamEvent::EndEncountered) << "no event after the end";
  EXPECT_FALSE(rec.has(StreamEvent::ErrorOccurred));
  EXPECT_EQ(pair->status(), StreamStatus::AtEnd);
  std::uint8_t buf[8];
  EXPECT_EQ(pair->read(buf), 0);
}

TEST_F(TcpStreamPairTest, RefusedConnectGivesErrorWithoutOpen) {
  Recorder rec;
  auto pair = TcpStreamPair::connect("127.0.0.1", closedPort(), loop, rec.handler());
  ASSERT_TRUE(pumpUntil(loop, [&] { return rec.has(StreamEvent::ErrorOccurred); }));
  pumpFor(loop, 30);
  EXPECT_EQ(rec.events, std::vector<StreamEvent>{StreamEvent::ErrorOccurred});
  EXPECT_EQ(pair->status(), StreamStatus::Error);
  EXPECT_EQ(pair->errorCode(), ECONNREFUSED);
  EXPECT_FALSE(pair->errorText().empty());
  EXPECT_EQ(pair->write(std::string("x")), -1);
}

TEST_F(TcpStreamPairTest, NameResolvedOffTheLoopAndEveryAddressTried) {
  // "localhost" may give ::1 before 127.0.0.1; only the IPv4 side listens, so the pair must move
  // on to the next address instead of reporting the first refusal.
  Listener server(AF_INET);
  Recorder rec;
  auto pair = TcpStreamPair::connect("localhost", server.port(), loop, rec.handler());
  ASSERT_TRUE(pumpUntil(loop, [&] { return !rec.events.empty(); }));
  EXPECT_EQ(rec.events.front(), StreamEvent::OpenCompleted);
  EXPECT_EQ(pair->peerAddress().host(), "127.0.0.1");
}

TEST_F(TcpStreamPairTest, Ipv6Loopback) {
  Listener server(AF_INET6);
  if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  Recorder rec;
  auto pair = TcpStreamPair::connect("::1", server.port(), loop, rec.handler());
  ASSERT_TRUE(pumpUntil(loop, [&] { return rec.has(StreamEvent::CanAcceptBytes); }));
  EXPECT_EQ(rec.events.front(), StreamEvent::OpenCompleted);
  EXPECT_EQ(pair->peerAddress().family(), AF_INET6);
}

TEST_F(TcpStreamPairTest, CloseIsIdempotentAndEndsEvents) {
  Listener server;
  Recorder rec;
  auto pair = TcpStreamPair::connect("127.0.0.1", server.port(), loop, rec.handler());
  const int peer = server.accept();
  ASSERT_TRUE(pumpUntil(loop, [&] { return rec.has(StreamEvent::CanAcceptBytes); }));
  pair->write(std::string("x"));  // asks for one more can-accept event...
  ::send(peer, "data", 4, 0);     // ...and bytes wait
  pair->close();
  pair->close();
  const auto seen = rec.events.size();
  pumpFor(loop, 50);
  EXPECT_EQ(rec.events.size(), seen) << "no event after close";
  EXPECT_EQ(pair->status(), StreamStatus::Closed);
  EXPECT_EQ(pair->nativeHandle(), -1);
  std::uint8_t buf[4];
  EXPECT_EQ(pair->read(buf), -1);
  EXPECT_EQ(pair->write(std::string("y")), -1);
  EXPECT_EQ(readN(peer, 2), "x") << "the peer sees the end";
}

TEST_F(TcpStreamPairTest, CloseInsideTheHandler) {
  Listener server;
  std::vector<StreamEvent> events;
  auto pair = TcpStreamPair::connect("127.0.0.1", server.port(), loop, [&](TcpStreamPair& p, StreamEvent e) {
    events.push_back(e);
    if (e == StreamEvent::OpenCompleted) p.close();  // CanAcceptBytes must not follow
  });
  ASSERT_TRUE(pumpUntil(loop, [&] { return !events.empty(); }));
  pumpFor(loop, 30);
  EXPECT_EQ(events, std::vector<StreamEvent>{StreamEvent::OpenCompleted});
  EXPECT_EQ(pair->status(), StreamStatus::Closed);
}

TEST_F(TcpStreamPairTest, CloseFromAnotherThreadWhileTheLoopServesEvents) {
  Listener server;
  std::atomic<int> events{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> eventAfterClose{false};
  auto pair = TcpStreamPair::connect("127.0.0.1", server.port(), loop, [&](TcpStreamPair& p, StreamEvent e) {
    if (closed) eventAfterClose = true;
    ++events;
    if (e == StreamEvent::HasBytesAvailable) {
      std::uint8_t buf[256];
      while (p.read(buf) > 0) {
      }
    }
  });
  const int peer = server.accept();
  ASSERT_GE(peer, 0);
  // The peer keeps sending while another thread closes the pair.
  std::atomic<bool> stopFeeding{false};
  std::thread feeder([&] {
    for (int i = 0; i < 2000 && !stopFeeding; ++i) {
      if (::send(peer, "0123456789", 10, MSG_NOSIGNAL) < 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ASSERT_TRUE(pumpUntil(loop, [&] { return events >= 5; }));
  std::thread closer([&] {
    pair->close();
    closed = true;
    pair->close();
  });
  ASSERT_TRUE(pumpUntil(loop, [&] { return closed.load(); }));
  closer.join();
  pumpFor(loop, 30);
  stopFeeding = true;
  feeder.join();
  EXPECT_FALSE(eventAfterClose);
  EXPECT_EQ(pair->status(), StreamStatus::Closed);
}

TEST_F(TcpStreamPairTest, WritesFromAnotherThreadArriveWholeAndInOrder) {
  Listener server;
  std::atomic<int> canAccept{0};
  auto pair = TcpStreamPair::connect("127.0.0.1", server.port(), loop, [&](TcpStreamPair&, StreamEvent e) {
    if (e == StreamEvent::CanAcceptBytes) ++canAccept;
  });
  const int peer = server.accept();
  ASSERT_TRUE(pumpUntil(loop, [&] { return canAccept >= 1; }));

  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "frame-" + std::to_string(i) + ";";
  std::atomic<bool> writerDone{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      const std::string frame = "frame-" + std::to_string(i) + ";";
      std::size_t off = 0;
      for (int tries = 0; off < frame.size() && tries < 20000; ++tries) {
        const auto n = pair->write(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(frame.data()) + off, frame.size() - off));
        if (n < 0) return;
        off += static_cast<std::size_t>(n);
      }
    }
    writerDone = true;
  });
  // The loop keeps turning meanwhile: its can-accept events race with the writes.
  ASSERT_TRUE(pumpUntil(loop, [&] { return writerDone.load(); }));
  writer.join();
  EXPECT_EQ(readN(peer, expected.size()), expected);
  ASSERT_TRUE(pumpUntil(loop, [&] { return canAccept >= 2; }));
}
