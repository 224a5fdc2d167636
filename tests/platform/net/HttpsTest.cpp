#include "platform/base/CertificateMaker.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpGet.h"

#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>

using namespace zuvo::platform;
using zuvo::testing::LoopbackServer;
using zuvo::testing::pumpUntil;
using zuvo::testing::TempDir;

namespace {

// An HTTPS server on loopback presenting a certificate made for this test.
class HttpsTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = CertificateMaker::make();
    ASSERT_TRUE(made.has_value());
    auto files = CertificateMaker::write(*made, dir.path());
    ASSERT_TRUE(files.has_value());
    caFile = files->caCertificate.string();
    auto other = CertificateMaker::make();
    ASSERT_TRUE(other.has_value());
    TempDir::writeFile(dir / "other-ca.pem", other->caCertificatePem);
    wrongCaFile = (dir / "other-ca.pem").string();

    server = std::make_unique<LoopbackServer<httplib::SSLServer>>(files->serverCertificate.c_str(),
                                                                  files->serverKey.c_str());
    (*server)->Get("/secure", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secret-free hello", "text/plain");
    });
    ASSERT_TRUE(server->start());
  }
  void TearDown() override {
    if (server) server->stop();
  }

  HttpOptions withCa(const std::string& file) {
    HttpOptions o;
    o.caFile = file;
    return o;
  }

  TempDir dir;
  std::string caFile, wrongCaFile;
  std::unique_ptr<LoopbackServer<httplib::SSLServer>> server;
};

}  // namespace

TEST_F(HttpsTest, TheRightAuthorityIsTrustedForEveryNameTheCertificateHolds) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const HttpResponse r = httpGet(server->url("/secure", "https", host), 3.0, withCa(caFile));
    EXPECT_TRUE(r.hasResponse()) << host << ": " << r.errorText;
    EXPECT_EQ(r.status, 200) << host;
    EXPECT_EQ(r.body, "secret-free hello") << host;
  }
}

TEST_F(HttpsTest, AWrongOrMissingAuthorityFails) {
  struct Case {
    const char* what;
    HttpOptions options;
  };
  const Case cases[] = {
      {"another authority", withCa(wrongCaFile)},
      {"the system store", HttpOptions{}},
  };
  for (const auto& c : cases) {
    const HttpResponse r = httpGet(server->url("/secure", "https"), 3.0, c.options);
    EXPECT_FALSE(r.hasResponse()) << c.what;
    EXPECT_EQ(r.error, HttpError::TlsFailed) << c.what << ": " << r.errorText;
    EXPECT_TRUE(r.body.empty()) << c.what;
  }
}

TEST_F(HttpsTest, ACertificateForAnotherNameFailsEvenWithItsAuthority) {
  CertificateMaker::Request req;
  req.serverName = "elsewhere.zuvo.test";
  req.dnsNames = {"elsewhere.zuvo.test"};
  req.ipAddresses = {};
  auto made = CertificateMaker::make(req);
  ASSERT_TRUE(made.has_value());
  TempDir otherDir;
  auto files = CertificateMaker::write(*made, otherDir.path());
  ASSERT_TRUE(files.has_value());
  LoopbackServer<httplib::SSLServer> misnamed(files->serverCertificate.c_str(), files->serverKey.c_str());
  misnamed->Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  ASSERT_TRUE(misnamed.start());
  const HttpResponse r = httpGet(misnamed.url("/secure", "https"), 3.0, withCa(files->caCertificate.string()));
  EXPECT_EQ(r.error, HttpError::TlsFailed) << r.errorText;
}

TEST_F(HttpsTest, AsyncClientWithTheAuthorityFromItsOptions) {
  HttpClientOptions options;
  options.http.caFile = caFile;
  HttpClient client(options);
  HttpClientOptions wrong;
  wrong.http.caFile = wrongCaFile;
  HttpClient wrongClient(wrong);
  HttpRequest req;
  req.url = server->url("/secure", "https");
  int status = -1;
  HttpError wrongError = HttpError::None;
  bool done = false, wrongDone = false;
  client.start(
      req, [&](const HttpResponse& r) { status = r.status, done = true; }, [&](const HttpResponse&) { done = true; });
  wrongClient.start(
      req, [&](const HttpResponse&) { wrongDone = true; },
      [&](const HttpResponse& r) { wrongError = r.error, wrongDone = true; });
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return done && wrongDone; }));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(wrongError, HttpError::TlsFailed);
}

// An https server that redirects to a plain http one (which must never hear from the client) and
// to its own https path.
class HttpsRedirectTest : public HttpsTest {
protected:
  void SetUp() override {
    HttpsTest::SetUp();
    plain->set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
      ++plainHits;
      res.set_content("1", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    ASSERT_TRUE(plain.start());
    auto toPlain = [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain.url("/PhoneNumberAuthen/1234"), 302);
      res.set_content("1", "text/plain");
    };
    (*server)->Get("/to-plain", toPlain);
    (*server)->Post("/to-plain", toPlain);
    (*server)->Get("/to-secure", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server->url("/secure", "https"), 302);
    });
  }
  void TearDown() override {
    plain.stop();
    HttpsTest::TearDown();
  }

  // The request through the synchronous GET or the asynchronous client (as a POST with a body).
  HttpResponse send(HttpRequest request, bool async) {
    if (!async) return httpGet(request, withCa(caFile));
    HttpClientOptions options;
    options.http.caFile = caFile;
    HttpClient client(options);
    request.method = HttpMethod::Post;
    request.body = R"({"phone_number":"5550100"})";
    HttpResponse out;
    bool done = false;
    auto record = [&](const HttpResponse& r) { out = r, done = true; };
    client.start(request, record, record);
    EXPECT_TRUE(pumpUntil(RunLoop::main(), [&] { return done; }));
    return out;
  }

  LoopbackServer<httplib::Server> plain;
  std::atomic<int> plainHits{0};
};

TEST_F(HttpsRedirectTest, ARedirectToPlainHttpIsNeverFollowedAndFailsTheRequest) {
  struct Case {
    bool followRedirects;
    HttpError error;
  };
  for (bool async : {false, true}) {
    for (const Case& c : {Case{true, HttpError::UnsupportedScheme}, Case{false, HttpError::RedirectRefused}}) {
      HttpRequest request;
      request.url = server->url("/to-plain", "https");
      request.followRedirects = c.followRedirects;
      const HttpResponse r = send(request, async);
      EXPECT_FALSE(r.hasResponse()) << "async " << async << " follow " << c.followRedirects << ": " << r.status;
      EXPECT_EQ(r.error, c.error) << "async " << async << " follow " << c.followRedirects << ": " << r.errorText;
      EXPECT_TRUE(r.body.empty());
    }
  }
  EXPECT_EQ(plainHits.load(), 0) << "the plain server heard from the client";
}

TEST_F(HttpsRedirectTest, ARedirectWithinHttpsIsFollowedOnlyWhenAllowed) {
  HttpRequest request;
  request.url = server->url("/to-secure", "https");
  const HttpResponse followed = httpGet(request, withCa(caFile));
  EXPECT_EQ(followed.status, 200) << followed.errorText;
  EXPECT_EQ(followed.body, "secret-free hello");
  request.followRedirects = false;
  EXPECT_EQ(httpGet(request, withCa(caFile)).error, HttpError::RedirectRefused);
}

TEST(CertificateMakerTest, FilesArePemAndTheKeyIsPrivate) {
  auto made = CertificateMaker::make();
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->caCertificatePem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  EXPECT_EQ(made->serverCertificatePem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  EXPECT_EQ(made->serverKeyPem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  auto again = CertificateMaker::make();
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(made->serverKeyPem, again->serverKeyPem) << "fresh keys every time";

  TempDir dir;
  auto files = CertificateMaker::write(*made, dir.path());
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(TempDir::readFile(files->caCertificate), made->caCertificatePem);
  struct stat st {};
  ASSERT_EQ(stat(files->serverKey.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the key is readable by its owner only";
  EXPECT_FALSE(CertificateMaker::write(*made, dir / "missing-dir").has_value());
}
