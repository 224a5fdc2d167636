// The lookup over real HTTPS against the lookup stand-in on loopback.

#include "contacts/HttpContactLookupTransport.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "contacts/PhoneForms.h"
#include "platform/base/CertificateMaker.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UserAgent.h"
#include "services/LookupStandIn.h"
#include "tests/contacts/ContactsTestSupport.h"

namespace zuvo::testing {
namespace {

class ContactLookupLoopbackTest : public ContactsFixture {
protected:
  void SetUp() override {
    ContactsFixture::SetUp();
    services::LookupStandInOptions options;
    options.certificateDirectory = dir / "lookup-certs";
    options.registeredUsers = {"us#5551112222"};
    options.knownUsers = [] { return std::vector<std::string>{"ca#5553334444"}; };
    lookup = std::make_unique<services::LookupStandIn>(options);
    std::string error;
    ASSERT_TRUE(lookup->start(error)) << error;
  }
  void TearDown() override {
    ContactsFixture::TearDown();
    client.reset();
    if (lookup) lookup->stop();
  }

  void useClientTrusting(const std::string& caFile) {
    platform::HttpClientOptions options;
    options.http.caFile = caFile;
    client = std::make_shared<platform::HttpClient>(options);
    const std::string host = "127.0.0.1:" + std::to_string(lookup->port());
    d = dependencies();
    d.lookupTransport = std::make_shared<HttpContactLookupTransport>(client, [host] { return host; });
  }

  // Ann's number matches the registered user, Bo's has the digits of the known user listed under
  // "ca#", and Cy's matches neither. A failed ASSERT leaves only this helper, so the caller's
  // expectations still run.
  void importAndWait() {
    givenBook({abPerson(1, "Ann", "Lee", {"(555) 111-2222"}), abPerson(2, "Bo", "Li", {"555 333 4444"}),
               abPerson(3, "Cy", "Doe", {"555-999-0000"})});
    manager = AddressBookManager::create(d);
    manager->initAddressBook(1);
    // Real HTTPS on a machine that may be busy: up to ten seconds.
    ASSERT_TRUE(pumpUntil([&] { return didFinishCount() == 1; }, 10000));
    settle();
  }

  std::unique_ptr<services::LookupStandIn> lookup;
  std::shared_ptr<platform::HttpClient> client;
  AddressBookManager::Dependencies d;
};

// All three numbers travel in one request, so a single finish notification ends the wait.
TEST_F(ContactLookupLoopbackTest, WithTheStandInsAuthorityTheRegisteredUsersAreMarked) {
  useClientTrusting(lookup->caFile().string());
  importAndWait();
  EXPECT_EQ(markedRecords(), (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(chats->participantCalls().size(), 2u);
  const auto requests = lookup->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].values.size(), 3u);
  EXPECT_EQ(requests[0].me, lowerCaseMd5("us#5550000000"));
  EXPECT_EQ(requests[0].refresh, 0);
  EXPECT_EQ(requests[0].contentType, "application/json");
  EXPECT_EQ(requests[0].userAgent, platform::defaultUserAgent());
}

TEST_F(ContactLookupLoopbackTest, WithAnotherAuthorityTheRequestFailsAndNothingIsMarked) {
  auto other = platform::CertificateMaker::make();
  ASSERT_TRUE(other);
  TempDir::writeFile(dir / "other-ca.pem", other->caCertificatePem);
  useClientTrusting((dir / "other-ca.pem").string());
  importAndWait();
  EXPECT_TRUE(markedRecords().empty());
  EXPECT_TRUE(chats->participantCalls().empty());
  EXPECT_EQ(lookup->requestCount(), 0u);  // no request got past the handshake
}

// The count of one shows that the request did reach the service, unlike a failed handshake, and
// that the 503 was not followed by a second try.
TEST_F(ContactLookupLoopbackTest, AnErrorStatusOfTheServiceMarksNothing) {
  lookup->setErrorStatus(503);
  useClientTrusting(lookup->caFile().string());
  importAndWait();
  EXPECT_TRUE(markedRecords().empty());
  EXPECT_EQ(lookup->requestCount(), 1u);
}

// The lookup request carries the hashes of the address book: it goes to the lookup host and no
// further, whatever redirect the host answers with (to plain http or within https).
TEST(ContactLookupRedirectTest, ARedirectAnswerIsNotFollowedAndTheLookupFails) {
  TempDir dir;
  auto made = platform::CertificateMaker::make();
  ASSERT_TRUE(made);
  auto files = platform::CertificateMaker::write(*made, dir.path());
  ASSERT_TRUE(files);
  std::atomic<int> followed{0};
  httplib::Server plain;
  plain.Post("/", [&](const httplib::Request&, httplib::Response& res) {
    ++followed;
    res.set_content(R"({"batch": 0, "values": [1]})", "application/json");
  });
  const int plainPort = plain.bind_to_any_port("127.0.0.1");
  std::thread plainThread([&] { plain.listen_after_bind(); });
  httplib::SSLServer secure(files->serverCertificate.c_str(), files->serverKey.c_str());
  secure.Post("/elsewhere", [&](const httplib::Request&, httplib::Response& res) {
    ++followed;
    res.set_content(R"({"batch": 0, "values": [1]})", "application/json");
  });
  std::mutex targetMutex;
  std::string target;  // where the lookup host redirects to
  secure.Post("/", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(targetMutex);
    res.set_redirect(target, 307);
  });
  const int securePort = secure.bind_to_any_port("127.0.0.1");
  std::thread secureThread([&] { secure.listen_after_bind(); });
  for (int i = 0; i < 2000 && !(plain.is_running() && secure.is_running()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  platform::HttpClientOptions options;
  options.http.caFile = files->caCertificate.string();
  auto client = std::make_shared<platform::HttpClient>(options);
  const std::string host = "127.0.0.1:" + std::to_string(securePort);
  for (const std::string& to : {"http://127.0.0.1:" + std::to_string(plainPort) + "/",
                                "https://127.0.0.1:" + std::to_string(securePort) + "/elsewhere"}) {
    {
      std::lock_guard lock(targetMutex);
      target = to;
    }
    HttpContactLookupTransport transport(client, [host] { return host; });
    std::optional<ContactLookupReply> reply;
    transport.post(R"({"batch":0,"values":["aa"],"me":"bb","refresh":0})",
                   [&](const ContactLookupReply& r) { reply = r; });
    for (int i = 0; i < 10000 && !reply; ++i) {
      platform::RunLoop::main().runUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(reply) << to;
    EXPECT_TRUE(reply->failed) << to << ": status " << reply->status;
  }
  EXPECT_EQ(followed.load(), 0) << "the hashes went on to the redirect's target";
  client.reset();
  secure.stop();
  plain.stop();
  secureThread.join();
  plainThread.join();
}

}  // namespace
}  // namespace zuvo::testing
