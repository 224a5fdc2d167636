// The client's contacts start-up against the lookup stand-in: a vCard in the home folder is
// imported, the users the stand-in knows are marked, and a later change of the address book file
// is synced and looked up; a fresh install imports nothing; a vCard file written while the client
// runs is read; the contacts-access alert is a real alert.
//
// The contacts manager is one per process: ctest runs each test in a process of its own, and a
// second test in the same process skips.

#include "app/ContactsServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "contacts/AddressBookManager.h"
#include "contacts/PhoneContacts.h"
#include "platform/addressbook/AddressBookSource.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/UserAgent.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "services/LookupStandIn.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

using zuvo::testing::TempDir;

// Real HTTPS and file notices on a machine that may be busy: up to 10000 x 1 ms.
template <class Pred>
bool pumpUntil(Pred done) {
  platform::SystemClock realTime;
  for (int i = 0; i < 10000; ++i) {
    platform::RunLoop::main().runUntilIdle();
    if (done()) return true;
    realTime.sleepFor(0.001);
  }
  return done();
}

// The process-wide contacts manager is made by the first start-up of the process.
bool firstStartInThisProcess() {
  static bool started = false;
  return !std::exchange(started, true);
}

const char* const kAnnCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=CELL:(555) 111-2222\r\nEND:VCARD\r\n";

// A home folder whose settings point at the lookup stand-in.
struct LookupHome {
  explicit LookupHome(std::vector<std::string> users) {
    services::LookupStandInOptions options;
    options.certificateDirectory = dir / "certs";
    options.registeredUsers = std::move(users);
    lookup = std::make_unique<services::LookupStandIn>(options);
    std::string error;
    started = lookup->start(error);
    EXPECT_TRUE(started) << error;
    std::filesystem::create_directories(home);
    TempDir::writeFile(home / "settings.json", "{\"lookupHost\": \"127.0.0.1:" + std::to_string(lookup->port()) +
                                                   "\", \"caFile\": \"" + lookup->caFile().string() + "\"}");
  }
  ~LookupHome() { lookup->stop(); }
  platform::ScopedLocale locale{"en_US", "UTC"};
  TempDir dir;
  std::filesystem::path home = dir / "home";
  std::unique_ptr<services::LookupStandIn> lookup;
  bool started = false;
};

TEST(ContactsServicesTest, AFreshInstallImportsNothingBeforeANumberIsEntered) {
  if (!firstStartInThisProcess()) GTEST_SKIP() << "needs a process of its own";
  LookupHome fixture({"us#5551112222"});
  ASSERT_TRUE(fixture.started);
  TempDir::writeFile(fixture.home / "friends.vcf", kAnnCard);
  platform::ScopedHome scopedHome(fixture.home);

  auto contacts = startContactsServices();
  auto manager = AddressBookManager::instancePtr();
  // Access is granted (the address book answers on a thread of its own); what the start-up would
  // do once it is has been started when the main loop is idle, and has ended when the services go.
  ASSERT_TRUE(pumpUntil([&] { return manager->accessGranted(); }));
  platform::RunLoop::main().runUntilIdle();
  // The vCard is in the address book, ready for the import that follows the number.
  EXPECT_EQ(platform::AddressBookSource::shared()->snapshot()->size(), 1u);
  contacts.reset();
  ASSERT_TRUE(manager->waitForBackgroundWork(10.0));
  EXPECT_EQ(manager->backgroundThreadsStarted(), 0u);
  EXPECT_FALSE(platform::Preferences::standard()
                   .boolForKey(AddressBookManager::kFinishedFirstAddressBookImportKey)
                   .value_or(false))
      << "no import before a number is entered";
  EXPECT_EQ(AddressBookManager::lookupPhoneNumberAsFullName("5551112222"), std::nullopt);
  EXPECT_TRUE(fixture.lookup->requests().empty()) << "no lookup before a number is entered";
}

TEST(ContactsServicesTest, AVCardFileWrittenWhileTheClientRunsIsRead) {
  if (!firstStartInThisProcess()) GTEST_SKIP() << "needs a process of its own";
  LookupHome fixture({"us#5551112222"});
  ASSERT_TRUE(fixture.started);
  platform::ScopedHome scopedHome(fixture.home);
  PhoneContacts::setMyCountryCode("us");
  PhoneContacts::setPhoneNumber("5550000000");

  auto contacts = startContactsServices();
  ASSERT_TRUE(pumpUntil([] {
    return platform::Preferences::standard()
        .boolForKey(AddressBookManager::kFinishedFirstAddressBookImportKey)
        .value_or(false);
  }));
  // Written as an editor does: a temporary file renamed over the name, in upper case.
  TempDir::writeFile(fixture.home / "Export.tmp", kAnnCard);
  std::filesystem::rename(fixture.home / "Export.tmp", fixture.home / "EXPORT.VCF");
  ASSERT_TRUE(pumpUntil([] { return AddressBookManager::numberOfZuVoContacts() == 1; }));
  EXPECT_EQ(AddressBookManager::lookupPhoneNumberAsFullName("5551112222"), "Ann Lee");

  // The number edited in the file: the same person, with the new number.
  TempDir::writeFile(fixture.home / "EXPORT.VCF",
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=CELL:(555) 111-3333\r\nEND:VCARD\r\n");
  ASSERT_TRUE(pumpUntil([] { return AddressBookManager::lookupPhoneNumberAsFullName("5551113333").has_value(); }));
  EXPECT_EQ(platform::AddressBookSource::shared()->snapshot()->size(), 1u);
  EXPECT_EQ(AddressBookManager::lookupPhoneNumberAsFullName("5551112222"), std::nullopt);
  contacts.reset();
}

TEST(ContactsServicesTest, WithContactsAccessOffTheAccessAlertIsShown) {
  if (!firstStartInThisProcess()) GTEST_SKIP() << "needs a process of its own";
  LookupHome fixture({});
  ASSERT_TRUE(fixture.started);
  TempDir::writeFile(fixture.home / "addressbook.json", R"({"authorization": "denied", "people": []})");
  platform::ScopedHome scopedHome(fixture.home);
  PhoneContacts::setPhoneNumber("5550000000");
  platform::ui::Application app;
  platform::ui::Driver driver(app);

  auto contacts = startContactsServices();
  platform::RunLoop::main().runUntilIdle();
  AddressBookManager::instance().showContactAccessAlertIfNeeded();
  AddressBookManager::instance().showContactAccessAlertIfNeeded();
  ASSERT_EQ(driver.queuedAlerts().size(), 2u) << "one alert each time it is asked for";
  ASSERT_NE(driver.frontAlert(), nullptr);
  EXPECT_EQ(driver.frontAlert()->message(),
            "You must turn on access to Contacts to call or chat. Please go to your iPhone's Settings and select "
            "Privacy > Contacts > ZuVO.");
  app.popups().clear();
  contacts.reset();
}

TEST(ContactsServicesTest, TheHomeFoldersAddressBookIsImportedAndItsServiceUsersMarked) {
  if (!firstStartInThisProcess()) GTEST_SKIP() << "needs a process of its own";
  platform::ScopedLocale locale("en_US", "UTC");
  TempDir dir;
  services::LookupStandInOptions options;
  options.certificateDirectory = dir / "certs";
  options.registeredUsers = {"us#5551112222", "us#5557778888"};
  services::LookupStandIn lookup(options);
  std::string error;
  ASSERT_TRUE(lookup.start(error)) << error;

  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  TempDir::writeFile(home / "settings.json", "{\"lookupHost\": \"127.0.0.1:" + std::to_string(lookup.port()) +
                                                 "\", \"caFile\": \"" + lookup.caFile().string() + "\"}");
  TempDir::writeFile(home / "friends.vcf",
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=CELL:(555) 111-2222\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Li\r\nTEL:555 333 4444\r\nEND:VCARD\r\n");
  platform::ScopedHome scopedHome(home);
  PhoneContacts::setMyCountryCode("us");
  PhoneContacts::setPhoneNumber("5550000000");

  auto contacts = startContactsServices();
  ASSERT_TRUE(pumpUntil([] { return AddressBookManager::numberOfZuVoContacts() == 1; }));
  EXPECT_EQ(AddressBookManager::lookupPhoneNumberAsFullName("5551112222"), "Ann Lee");
  EXPECT_EQ(AddressBookManager::lookupPhoneNumberAsFullName("5553334444"), " Bo Li");
  ASSERT_FALSE(lookup.requests().empty());
  EXPECT_EQ(lookup.requests()[0].userAgent.rfind("ZuVO 1.0 rv:1.0.0 (", 0), 0u) << lookup.requests()[0].userAgent;

  // A person added to the file while the client runs is synced and looked up singly.
  const std::string book = TempDir::readFile(home / "addressbook.json");
  TempDir::writeFile(home / "addressbook.json",
                     R"({"people": [{"id": 1, "firstName": "Ann", "lastName": "Lee",
                                     "phones": [{"label": "mobile", "value": "(555) 111-2222"}]},
                                    {"id": 2, "firstName": "Bo Li", "phones": [{"value": "555 333 4444"}]},
                                    {"id": 3, "firstName": "Cy", "lastName": "Doe",
                                     "phones": [{"value": "+1 555 777 8888"}]}],
                         "importedVCards": []})");
  ASSERT_TRUE(pumpUntil([] { return AddressBookManager::numberOfZuVoContacts() == 2; }));
  EXPECT_EQ(AddressBookManager::lookupPhoneNumberAsFullName("5557778888"), "Cy Doe");
  EXPECT_NE(book.find("importedVCards"), std::string::npos);

  contacts.reset();
  lookup.stop();
}

}  // namespace
}  // namespace zuvo
