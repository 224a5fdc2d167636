// The client's contacts start-up against the lookup stand-in: a vCard in the home folder is
// imported, the users the stand-in knows are marked, and a later change of the address book file
// is synced and looked up.

#include "app/ContactsServices.h"

#include <gtest/gtest.h>

#include "contacts/AddressBookManager.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/UserAgent.h"
#include "platform/runloop/RunLoop.h"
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

TEST(ContactsServicesTest, TheHomeFoldersAddressBookIsImportedAndItsServiceUsersMarked) {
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
