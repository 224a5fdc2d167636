/*
 * Exercises UdpSocket over real loopback sockets, mostly against an echo peer in the same process.
 * The fixture serves that peer from the test thread's run loop, so a client's datagram is logged,
 * sent back and handed to the client's handler only while somebody pumps that loop. Handlers made
 * by the fixture append to one shared list, which the tests check after pumping. A client has to
 * be open before it can connect, and has to be attached before any callback arrives. The final
 * test leaves the fixture out and checks a blocking receive against a manual clock.
 */
#include "platform/net/UdpSocket.h"

#include "platform/base/Clock.h"
#include "tests/platform/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zuvo::platform;
using zuvo::testing::pumpFor;
using zuvo::testing::pumpUntil;

namespace {

// Borrows the string's bytes without copying. A temporary, as in send(bytesOf("x")), lives until
// the call is done, but the returned span must not be kept after that.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string textOf(const Datagram& d) {
  return std::string(reinterpret_cast<const char*>(d.bytes.data()), d.bytes.size());
}

// Holds an owned copy of the text, so checks made after pumping do not depend on the datagram's
// bytes still being there. `length` is kept apart from the text because the two differ for a
// truncated datagram.
struct Received {
  std::string text;
  std::size_t length = 0;
  bool truncated = false;
  int error = 0;
  SocketAddress from;
};

class UdpSocketTest : public ::testing::Test {
protected:
  void SetUp() override {
    // An echo peer on loopback: every datagram goes back to where it came from.
    ASSERT_TRUE(echo->open(IpFamily::V4, "127.0.0.1", 0));
    ASSERT_TRUE(echo->attach(loop, [this](UdpSocket& s, const Datagram& d) {
      // An error report has no payload to return, so it is neither logged nor echoed and echoFrom
      // counts real datagrams alone.
      if (d.error) return;
      echoFrom.push_back(d.from);
      s.sendTo(d.bytes, d.from);
    }));
  }

  // Adds one entry per callback, errors included, so got.size() counts callbacks and not just
  // successful datagrams.
  UdpSocket::DatagramHandler recorder() {
    return [this](UdpSocket&, const Datagram& d) {
      got.push_back(Received{textOf(d), d.length, d.truncated(), d.error, d.from});
    };
  }

  RunLoop& loop = RunLoop::current();
  std::shared_ptr<UdpSocket> echo = UdpSocket::create();
  std::vector<SocketAddress> echoFrom;
  std::vector<Received> got;
};

}  // namespace

TEST_F(UdpSocketTest, EchoOnLoopbackOneCallbackPerDatagram) {
  auto client = UdpSocket::create();
  ASSERT_TRUE(client->open());
  EXPECT_NE(client->localAddress().port(), 0) << "bound to an ephemeral port";
  ASSERT_TRUE(client->connect("127.0.0.1", echo->localAddress().port()));
  ASSERT_TRUE(client->attach(loop, recorder()));

  for (const char* m : {"one", "two", "three"})
    EXPECT_EQ(client->send(bytesOf(m)), static_cast<std::ptrdiff_t>(strlen(m)));
  ASSERT_TRUE(pumpUntil(loop, [&] { return got.size() == 3; }));
  // Keeps pumping after the third echo so that a surplus callback would show up in the exact count
  // below.
  pumpFor(loop, 20);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "one");
  EXPECT_EQ(got[1].text, "two");
  EXPECT_EQ(got[2].text, "three");
  EXPECT_EQ(got[0].from, echo->localAddress());
  EXPECT_EQ(echoFrom.front(), client->localAddress());
}

TEST_F(UdpSocketTest, EmptyAndOversizedDatagrams) {
  auto client = UdpSocket::create();
  ASSERT_TRUE(client->open());
  ASSERT_TRUE(client->connect("127.0.0.1", echo->localAddress().port()));
  // The limit applies to each datagram: of the 20 bytes sent below, the first 8 are kept, while
  // `length` still reports 20. UDP drops the tail, so it cannot turn up as a third datagram.
  ASSERT_TRUE(client->attach(loop, recorder(), /*maxDatagramBytes=*/8));

  client->send({});
  client->send(bytesOf("0123456789abcdefghij"));
  ASSERT_TRUE(pumpUntil(loop, [&] { return got.size() == 2; }));
  EXPECT_EQ(got[0].length, 0u);
  EXPECT_EQ(got[0].error, 0) << "an empty datagram is a datagram, not an error";
  EXPECT_EQ(got[1].text, "01234567");
  EXPECT_EQ(got[1].length, 20u);
  EXPECT_TRUE(got[1].truncated);
}

// Opening and closing a socket yields a port that was just free, so nobody is expected to listen
// there. The port has to be read before close().
TEST_F(UdpSocketTest, RefusedPeerShowsAsAPendingError) {
  auto gone = UdpSocket::create();
  ASSERT_TRUE(gone->open(IpFamily::V4, "127.0.0.1"));
  const auto deadPort = gone->localAddress().port();
  gone->close();

  auto client = UdpSocket::create();
  ASSERT_TRUE(client->open());
  ASSERT_TRUE(client->connect("127.0.0.1", deadPort));
  ASSERT_TRUE(client->attach(loop, recorder()));
  client->send(bytesOf("anyone?"));
  // The kernel learns of the closed port from an ICMP reply and reports it on the connected
  // socket, so the failure arrives through the handler and not from the send that caused it.
  ASSERT_TRUE(pumpUntil(loop, [&] { return !got.empty(); }));
  EXPECT_EQ(got[0].error, ECONNREFUSED);
  pumpFor(loop, 20);
  EXPECT_EQ(got.size(), 1u) << "the error is taken once, not reported every turn";
}

TEST_F(UdpSocketTest, ConnectTakesNumericHostsOnly) {
  auto client = UdpSocket::create();
  EXPECT_FALSE(client->connect("127.0.0.1", 9)) << "not open";
  ASSERT_TRUE(client->open());
  // A host name would need a lookup, so it is rejected even though it usually means the same
  // address. None of the failed connects may leave a peer behind, which the final send confirms.
  EXPECT_FALSE(client->connect("localhost", 9));
  EXPECT_FALSE(client->connect("::1", 9)) << "other family";
  EXPECT_LT(client->send(bytesOf("x")), 0) << "no peer";
}

TEST_F(UdpSocketTest, ReopenKeepsPeerHandlerAndBuffersOnANewDescriptor) {
  auto client = UdpSocket::create();
  ASSERT_TRUE(client->open());
  ASSERT_TRUE(client->connect("127.0.0.1", echo->localAddress().port()));
  ASSERT_TRUE(client->setBufferSizes(204800, 204800));
  ASSERT_TRUE(client->attach(loop, recorder()));
  const SocketAddress before = client->localAddress();

  ASSERT_TRUE(client->reopen());
  const SocketAddress after = client->localAddress();
  int rcv = 0;
  socklen_t len = sizeof(rcv);
  // The handle is fetched after reopen(), since an earlier one would name the old socket. Linux
  // stores double the requested size, so the check is a lower bound and not an equality.
  getsockopt(client->nativeHandle(), SOL_SOCKET, SO_RCVBUF, &rcv, &len);
  EXPECT_GE(rcv, 204800) << "buffer sizes carried over";

  client->send(bytesOf("after"));
  ASSERT_TRUE(pumpUntil(loop, [&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].text, "after");
  EXPECT_EQ(echoFrom.back(), after) << "sent from the new socket";
  EXPECT_TRUE(after.isValid() && before.isValid());
}

TEST_F(UdpSocketTest, ReopenInsideTheHandlerMovesToTheGivenLoop) {
  auto client = UdpSocket::create();
  ASSERT_TRUE(client->open());
  ASSERT_TRUE(client->connect("127.0.0.1", echo->localAddress().port()));
  std::atomic<int> calls{0};
  std::atomic<bool> onOtherLoop{false};
  std::shared_ptr<RunLoop> other;
  std::atomic<bool> otherReady{false}, stopOther{false};
  std::thread otherThread([&] {
    other = RunLoop::currentPtr();
    // Set after `other` is assigned: the atomic store and load make the plain shared_ptr visible
    // to the test thread.
    otherReady = true;
    // Short slices let the thread notice stopOther soon, and the cap of 3000 bounds the join even
    // if the flag is never set.
    for (int i = 0; i < 3000 && !stopOther; ++i) other->runFor(0.001);
  });
  ASSERT_TRUE(pumpUntil(loop, [&] { return otherReady.load(); }));
  ASSERT_TRUE(client->attach(loop, [&](UdpSocket& s, const Datagram&) {
    // The first call runs on the fixture's loop and moves the socket; the second records which
    // loop serves it after the move.
    if (++calls == 1) {
      s.reopen(other.get());  // the next datagrams are served on the other thread's loop
    } else {
      onOtherLoop = other->isCurrent();
    }
  }));
  client->send(bytesOf("first"));
  ASSERT_TRUE(pumpUntil(loop, [&] { return calls >= 1; }));
  client->send(bytesOf("second"));
  // Pumping this loop is still needed although the client has left it, because the echo peer stays
  // attached here.
  pumpUntil(loop, [&] { return calls >= 2; });  // the echo peer answers on this loop
  client->close();
  stopOther = true;
  // `calls` is raised before onOtherLoop is written, so the second callback may still be running
  // when the wait ends. The join lets it finish before the checks.
  otherThread.join();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(onOtherLoop);
}

TEST_F(UdpSocketTest, CloseInsideItsOwnCallbackClosesOnceAndEndsDelivery) {
  auto client = UdpSocket::create();
  ASSERT_TRUE(client->open());
  ASSERT_TRUE(client->connect("127.0.0.1", echo->localAddress().port()));
  int calls = 0;
  ASSERT_TRUE(client->attach(loop, [&](UdpSocket& s, const Datagram&) {
    ++calls;
    s.close();
    s.close();
  }));
  // Three sends give the peer further echoes to return after the first callback has closed the
  // socket; none of them may raise `calls` above 1.
  for (int i = 0; i < 3; ++i) client->send(bytesOf("x"));
  ASSERT_TRUE(pumpUntil(loop, [&] { return calls >= 1; }));
  pumpFor(loop, 30);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(client->isOpen());
  EXPECT_EQ(client->nativeHandle(), -1);
  EXPECT_LT(client->send(bytesOf("x")), 0);
  client->close();
}

TEST_F(UdpSocketTest, CloseFromAnotherThreadWhileDatagramsArrive) {
  auto client = UdpSocket::create();
  ASSERT_TRUE(client->open());
  ASSERT_TRUE(client->connect("127.0.0.1", echo->localAddress().port()));
  std::atomic<bool> closed{false}, afterClose{false};
  std::atomic<int> calls{0};
  ASSERT_TRUE(client->attach(loop, [&](UdpSocket&, const Datagram&) {
    // `closed` is set only once close() has returned, so a callback that sees it true has
    // outlasted the close.
    if (closed) afterClose = true;
    ++calls;
  }));
  std::thread sender([&] {
    // Pings 0 to 100 go out before the close; the remaining 99 hit a closed socket on purpose, and
    // their results are ignored.
    for (int i = 0; i < 200; ++i) {
      client->send(bytesOf("ping"));
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      if (i == 100) {
        client->close();
        closed = true;
      }
    }
  });
  ASSERT_TRUE(pumpUntil(loop, [&] { return closed.load(); }));
  sender.join();
  pumpFor(loop, 30);
  EXPECT_FALSE(afterClose);
  // Without this the test would also pass if no datagram had ever been delivered.
  EXPECT_GT(calls, 0);
}

TEST_F(UdpSocketTest, DetachStopsCallbacksButTheSocketStaysUsable) {
  auto client = UdpSocket::create();
  ASSERT_TRUE(client->open());
  ASSERT_TRUE(client->connect("127.0.0.1", echo->localAddress().port()));
  ASSERT_TRUE(client->attach(loop, recorder()));
  client->detach();
  EXPECT_FALSE(client->isAttached());
  client->send(bytesOf("direct"));
  // receive() below does not turn this loop, so the peer must answer first. Its handler logs the
  // sender and replies in the same callback, so the reply is already sent when this wait succeeds.
  pumpUntil(loop, [&] { return !echoFrom.empty(); });
  std::uint8_t buf[64];
  const Datagram d = client->receive(buf, 2.0);
  EXPECT_EQ(d.error, 0);
  EXPECT_EQ(textOf(d), "direct");
  EXPECT_TRUE(got.empty());
}

TEST(UdpSocketReceiveTest, WaitFollowsTheManualClock) {
  ScopedManualClock clock;
  auto s = UdpSocket::create();
  ASSERT_TRUE(s->open(IpFamily::V4, "127.0.0.1"));
  // -1 means receive() has not returned yet; it differs from both 0 and EAGAIN.
  std::atomic<int> error{-1};
  std::thread waiter([&] {
    std::uint8_t buf[16];
    error = s->receive(buf, 0.1).error;
  });
  // Real time passes here but manual time does not, so a wait measured on the system clock would
  // show as an early return.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(error, -1) << "still waiting: the manual clock has not moved";
  // Step the clock until the waiter has seen its deadline pass (it may have started late).
  for (int i = 0; i < 2000 && error == -1; ++i) {
    clock->advance(0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_EQ(error, EAGAIN);

  std::uint8_t buf[16];
  EXPECT_EQ(s->receive(buf, 0).error, EAGAIN) << "no wait with a zero time-out";
}
