// The storage stand-in through real HTTP PUTs and GETs with the client's headers.

#include "services/StorageStandIn.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

using namespace zuvo::services;

namespace {

const httplib::Headers kClientHeaders = {
    {"Connection", "close"}, {"User-Agent", "DarirOravoZavudu"}, {"Content-Type", "application/octet-stream"}};

// Reads from `fd` until `text` has arrived or 2 s pass; returns what was read.
std::string readUntil(int fd, const std::string& text) {
  std::string got;
  for (int i = 0; i < 200 && got.find(text) == std::string::npos; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buffer[1024];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

class StorageTest : public ::testing::Test {
protected:
  void SetUp() override { start({}); }
  // Sets the small object cap for each server of the fixture, so that the size test can reach it
  // with short bodies. ASSERT_TRUE needs a void function and leaves only this one on failure.
  void start(StorageStandInOptions options) {
    options.maxObjectBytes = 1000;
    server_ = std::make_unique<StorageStandIn>(options);
    std::string error;
    ASSERT_TRUE(server_->start(error)) << error;
  }
  // Each request gets its own client, in keeping with the "Connection: close" header that is sent
  // by default.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_connection_timeout(2);
    c.set_read_timeout(5);
    return c;
  }
  httplib::Result put(const std::string& path, const std::string& body, httplib::Headers headers = kClientHeaders) {
    headers.erase("Content-Type");  // httplib sets it from the argument
    return client().Put(path.c_str(), headers, body, "application/octet-stream");
  }
  httplib::Result get(const std::string& path, const httplib::Headers& headers = kClientHeaders) {
    return client().Get(path.c_str(), headers);
  }
  // The path of a fresh slot URL.
  std::string slot() const {
    const std::string url = server_->newObjectUrl();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(server_->port());
    EXPECT_EQ(url.rfind(prefix + "/objects/", 0), 0u) << url;
    return url.substr(prefix.size());
  }

  std::unique_ptr<StorageStandIn> server_;
};

TEST_F(StorageTest, PutThenGetReturnsTheBytes) {
  const std::string path = slot();
  EXPECT_NE(path, slot()) << "slots are fresh";
  // The length is given explicitly because the first byte is NUL, at which a plain C string would
  // end. The ten bytes also include non-ASCII values and a line end, so any text handling of the
  // body would show.
  const std::string bytes("\x00\xff\xd8 jpeg\r\n", 10);
  auto p = put(path, bytes);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 200);
  auto g = get(path);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->status, 200);
  EXPECT_EQ(g->body, bytes);

  // A second PUT replaces the object; an unknown one is 404.
  ASSERT_EQ(put(path, "second")->status, 200);
  EXPECT_EQ(get(path)->body, "second");
  EXPECT_EQ(get("/objects/never-stored")->status, 404);

  const auto requests = server_->requests();
  // Guards the index below, since an ASSERT stops the test before an empty list is accessed. Entry
  // 0 is the first PUT.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].userAgent, "DarirOravoZavudu");
  EXPECT_EQ(requests[0].status, 200);
}

TEST_F(StorageTest, AnswersExpectContinueBeforeTheBody) {
  // libcurl asks with "Expect: 100-continue" before larger bodies and waits for the interim answer.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(server_->port());
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  const std::string head =
      "PUT /objects/continued HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "User-Agent: DarirOravoZavudu\r\nContent-Type: application/octet-stream\r\n"
      "Expect: 100-continue\r\nContent-Length: 5\r\n\r\n";
  // Only the headers go out at first. The five body bytes are held back until the interim answer
  // has come, so a server that waited for the body first would fail the next check.
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  EXPECT_NE(readUntil(fd, "\r\n\r\n").find("100 Continue"), std::string::npos);
  ASSERT_EQ(::send(fd, "hello", 5, MSG_NOSIGNAL), 5);
  EXPECT_NE(readUntil(fd, "\r\n\r\n").find("200 OK"), std::string::npos);
  ::close(fd);
  EXPECT_EQ(server_->object("continued"), "hello");
}

TEST_F(StorageTest, RefusesIdsThatAreNotPlainNames) {
  // The escaped forms decode to ".." and "a/b", so they test that escaping does not get round the
  // name check. The last id is 129 characters long.
  const std::vector<std::string> paths = {"/objects/..", "/objects/a.b",   "/objects/%2e%2e",
                                          "/objects/",   "/objects/a%2Fb", "/objects/" + std::string(129, 'a')};
  for (const auto& path : paths) {
    auto r = put(path, "x");
    ASSERT_TRUE(r) << path;
    // Either status is accepted as a refusal; the object count below shows that nothing was stored
    // under another name.
    EXPECT_TRUE(r->status == 400 || r->status == 404) << path << ": " << r->status;
  }
  EXPECT_EQ(get("/objects/../../etc/passwd")->status == 200, false);
  EXPECT_EQ(server_->objectCount(), 0u);
}

TEST_F(StorageTest, RefusesBodiesOverTheCap) {
  // The fixture's cap is 1000 bytes: a body of exactly that size is accepted and one byte more
  // gets 413, leaving no object behind.
  EXPECT_EQ(put("/objects/fits", std::string(1000, 'x'))->status, 200);
  EXPECT_EQ(put("/objects/toolarge", std::string(1001, 'x'))->status, 413);
  EXPECT_FALSE(server_->object("toolarge"));
}

TEST_F(StorageTest, ChecksTheClientsHeaders) {
  struct Case {
    const char* what;
    httplib::Headers headers;
  };
  const Case cases[] = {
      {"no user agent", {{"Connection", "close"}}},
      {"other user agent", {{"Connection", "close"}, {"User-Agent", "curl"}}},
      {"keep-alive", {{"Connection", "keep-alive"}, {"User-Agent", "DarirOravoZavudu"}}},
      {"bad storage class",
       {{"Connection", "close"}, {"User-Agent", "DarirOravoZavudu"}, {"x-amz-storage-class", "STANDARD"}}},
  };
  for (const auto& c : cases) {
    auto r = put("/objects/checked", "x", c.headers);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 400) << c.what;
  }
  // Refused requests are recorded too, with the reason in problem.
  EXPECT_FALSE(server_->requests().back().problem.empty());
  httplib::Headers rr = kClientHeaders;
  rr.emplace("x-amz-storage-class", "REDUCED_REDUNDANCY");
  EXPECT_EQ(put("/objects/checked", "x", rr)->status, 200);
  EXPECT_EQ(server_->requests().back().storageClass, "REDUCED_REDUNDANCY");
  // The header set lacks "Connection", so this GET is refused although the object exists by now.
  EXPECT_EQ(get("/objects/checked", {{"User-Agent", "DarirOravoZavudu"}})->status, 400);  // GET too

  // With the check off, the same object can be fetched without any of the client's headers.
  server_->setCheckHeaders(false);
  EXPECT_EQ(get("/objects/checked", {})->status, 200);
}

TEST_F(StorageTest, ScriptedFailures) {
  // Scripts one failure with status 500. The first well-formed PUT uses it up and stores nothing,
  // so the repeated PUT succeeds.
  server_->failNextPuts(1, 500);
  EXPECT_EQ(put("/objects/bad.id", "x")->status, 400);  // a refused request uses no scripted failure
  EXPECT_EQ(put("/objects/retry", "x")->status, 500);
  EXPECT_FALSE(server_->object("retry"));
  EXPECT_EQ(put("/objects/retry", "x")->status, 200);

  // Unlike the scripted failures, this status stays in force for PUT and GET alike until it is set
  // back to 0.
  server_->setErrorStatus(503);
  EXPECT_EQ(put("/objects/retry", "y")->status, 503);
  EXPECT_EQ(get("/objects/retry")->status, 503);
  server_->setErrorStatus(0);
  // Still the old body: the PUT of "y" that was answered with 503 did not replace it.
  EXPECT_EQ(get("/objects/retry")->body, "x");
}

TEST(StorageFolderTest, ObjectsInTheFolderOutliveARestart) {
  zuvo::testing::TempDir dir;
  StorageStandInOptions options;
  options.folder = dir / "objects";
  std::string error;
  {
    // The inner scope destroys the first server before the second one starts on the same folder,
    // so the object can only come from disk.
    StorageStandIn first(options);
    ASSERT_TRUE(first.start(error)) << error;
    httplib::Client c("127.0.0.1", first.port());
    httplib::Headers h = {{"Connection", "close"}, {"User-Agent", "DarirOravoZavudu"}};
    ASSERT_EQ(c.Put("/objects/kept", h, "voice note", "application/octet-stream")->status, 200);
  }
  StorageStandIn second(options);
  ASSERT_TRUE(second.start(error)) << error;
  EXPECT_EQ(second.object("kept"), "voice note");
  // Exactly one object is counted, so the reload picks up nothing else from the folder.
  EXPECT_EQ(second.objectCount(), 1u);
}

}  // namespace
