// The discovery's own request against a loopback HTTP server: its time-out bounds the whole request
// (a body dribbled byte by byte is no answer), and a reply body is capped at 64 KiB.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "net/ControlServerDiscovery.h"
#include "net/DiscoveryReply.h"

namespace zuvo::testing {
namespace {

const std::string kReply = "success=true\nhost=127.0.0.1\nport=5000\n";

// A reply of exactly `bytes` bytes: the three lines, then short filler lines.
std::string replyOfSize(std::size_t bytes) {
  std::string body = kReply;
  const std::size_t lines = bytes > body.size() ? (bytes - body.size()) / 4 : 0;
  std::string filler = "x=y\n";
  while (filler.size() < lines * 4) filler += filler;  // doubling: quick even for megabytes
  filler.resize(lines * 4);
  body += filler;
  body.append(bytes - body.size(), '\n');
  return body;
}

class DiscoveryLimitsTest : public ::testing::Test {
protected:
  void SetUp() override {
    server.Get("/zuvo/v1.0", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string kind = req.get_param_value("kind");
      if (kind == "dribble") {
        // The whole reply, one byte every 50 ms (about 2 s); stops when the client goes away.
        res.set_chunked_content_provider("text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
          if (stop || offset >= kReply.size()) {
            sink.done();
            return true;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return sink.write(kReply.data() + offset, 1);
        });
        return;
      }
      res.set_content(replyOfSize(std::stoul(req.get_param_value("size"))), "text/plain");
    });
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
    for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(server.is_running());
  }
  void TearDown() override {
    stop = true;
    server.stop();
    if (thread.joinable()) thread.join();
  }
  std::string url(const std::string& query) const {
    // The URL the discovery builds has its own query; the kind of reply rides after it.
    return "http://127.0.0.1:" + std::to_string(port) + ControlServerDiscovery::kPath + "?clientVersion=iphone1&" + query;
  }

  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
};

TEST_F(DiscoveryLimitsTest, TheTimeOutBoundsTheWholeRequest) {
  // Progress every 50 ms never trips a time-out of time without progress.
  const platform::HttpResponse response = ControlServerDiscovery::fetch(url("kind=dribble"), 0.5);
  EXPECT_FALSE(response.hasResponse());
  EXPECT_EQ(response.error, platform::HttpError::TimedOut) << platform::httpErrorName(response.error);
}

TEST_F(DiscoveryLimitsTest, AReplyBodyIsCappedAt64KiB) {
  struct Case {
    std::size_t size;
    bool answer;
  };
  const std::size_t cap = ControlServerDiscovery::kMaxReplyBytes;
  const Case cases[] = {{kReply.size(), true}, {cap, true}, {cap + 1, false}, {10u * 1024 * 1024, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const platform::HttpResponse response = ControlServerDiscovery::fetch(url("size=" + std::to_string(c.size)), 3.0);
    EXPECT_EQ(response.hasResponse(), c.answer) << platform::httpErrorName(response.error);
    if (c.answer) {
      EXPECT_EQ(response.body.size(), c.size);
      const DiscoveryReply reply = DiscoveryReply::parse(response.body);
      EXPECT_TRUE(reply.success);
      EXPECT_EQ(reply.port, 5000);
    } else {
      EXPECT_EQ(response.error, platform::HttpError::ResponseTooLarge);
      EXPECT_TRUE(response.body.empty());
    }
  }
}

}  // namespace
}  // namespace zuvo::testing
