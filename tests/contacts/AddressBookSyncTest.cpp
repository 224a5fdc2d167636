// The full import and the sync of the contacts store against an address book.

#include <algorithm>
#include <atomic>

#include "contacts/PhoneForms.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/store/SaveChanges.h"
#include "tests/contacts/ContactsTestSupport.h"

namespace zuvo::testing {
namespace {

using platform::AddressBookPerson;

// The lookup sends hashes, not numbers: lower-case MD5 of country code, "#" and digits, such as
// "us#5551234567". Expected values have to be built from exactly that form, or they match nothing
// in a request.
std::string hashOf(const std::string& globalized) { return lowerCaseMd5(globalized); }

// Returns the first person with the record, so a record stored twice yields one of the two; tests
// that care about duplicates check the size as well. The pointer leads into the caller's vector
// and lives no longer than that. Null means absent, which the RemovedPerson case relies on.
const StoredPerson* find(const std::vector<StoredPerson>& people, std::int64_t record) {
  for (const auto& p : people)
    if (p.record == record) return &p;
  return nullptr;
}

// Sorted, so that comparisons hold whatever order the numbers of a person come back in.
std::vector<std::string> numbersOf(const StoredPerson& p) {
  std::vector<std::string> out;
  for (const auto& n : p.phones) out.push_back(n.fullNumber);
  std::sort(out.begin(), out.end());
  return out;
}

using AddressBookImportTest = ContactsFixture;

// The first import of `people`, its lookup answered with `registered` (a globalized number) as the
// one number of the service.
void importAndAnswer(ContactsFixture& f, std::vector<AddressBookPerson> people, const std::string& registered) {
  // The book is filled before the manager exists, so the import meets these people and not a later
  // change to them. The helper has to return void, because ASSERT_EQ leaves the function with a
  // plain return.
  f.givenBook(std::move(people));
  f.makeManager();
  f.importNow(1);
  ASSERT_EQ(f.transport->count(), 1u);
  // Request 0 is the batch lookup that follows the import. Naming one registered hash marks that
  // number and its owner, while the other numbers stay unmarked.
  f.transport->answer(0, f.transport->answerFor(0, {hashOf(registered)}));
  // Callers check the marks right after this helper, so the answer must have been worked into the
  // store by then.
  f.settle();
}

TEST_F(AddressBookImportTest, StoresNamesGroupsAndTheFormsOfEveryNumber) {
  // A record with neither first nor last name; its organization has to stand in as the last name
  // and supply the group letter, "Acme" giving "A".
  AddressBookPerson company;
  company.recordId = 3;
  company.organization = "Acme";
  givenBook({abPerson(1, "Ana", "Silva", {"+1 555 123 4567", "555-0100"}), abPerson(2, std::nullopt, "zed"), company});
  makeManager();
  importNow(1);

  const auto people = stored();
  ASSERT_EQ(people.size(), 3u);
  const StoredPerson& ana = people[0];
  EXPECT_EQ(ana.firstName, "Ana");
  EXPECT_EQ(ana.lastName, "Silva");
  EXPECT_EQ(ana.fullName, "Ana Silva");
  // The group is the first letter of the last name, in upper case: "Silva" gives "S", and below
  // "zed" gives "Z".
  EXPECT_EQ(ana.groupName, "S");
  EXPECT_EQ(ana.isZuVOUser, 0);
  ASSERT_EQ(ana.phones.size(), 2u);
  EXPECT_EQ(ana.phones[0].fullNumber, "+1 555 123 4567");
  // The stripped form drops the country prefix and punctuation: "+1 555 123 4567" becomes
  // "5551234567". The globalized form puts the country code back in front as "us#".
  EXPECT_EQ(ana.phones[0].stripped, "5551234567");
  EXPECT_EQ(ana.phones[0].globalized, "us#5551234567");
  EXPECT_EQ(ana.phones[0].hash, hashOf("us#5551234567"));
  EXPECT_EQ(ana.phones[0].isZuVONumber, 0);
  EXPECT_EQ(ana.phones[1].stripped, "5555550100");  // completed from the own number
  // An absent first name is stored as an empty string, not left unset.
  EXPECT_EQ(people[1].firstName, "");
  EXPECT_EQ(people[1].groupName, "Z");
  EXPECT_EQ(people[2].lastName, "Acme");
  EXPECT_EQ(people[2].groupName, "A");

  auto& prefs = platform::Preferences::standard();
  EXPECT_EQ(prefs.boolForKey(AddressBookManager::kFinishedFirstAddressBookImportKey), true);
  EXPECT_EQ(prefs.boolForKey(AddressBookManager::kFirstZuvoContactImportKey), true);
  // No single lookups: the first lookup of all numbers follows, as one batch with "refresh" 0.
  ASSERT_EQ(transport->count(), 1u);
  EXPECT_EQ(transport->body(0)["batch"], 0);
  EXPECT_EQ(transport->body(0)["refresh"], 0);
  EXPECT_EQ(transport->body(0)["me"], hashOf("us#5550000000"));
  // Two hashes for three people: Ana has two numbers, the other two records have none and add
  // nothing to the batch.
  EXPECT_EQ(transport->hashes(0).size(), 2u);
  EXPECT_EQ(didFinishCount(), 0u);  // the import itself posts nothing
}

// The full import writes rows without store objects; what it stores is exactly what adding each
// person as a store object stores: names, groups, marks, every form of every number, and the folded
// copies that searches use.
TEST_F(AddressBookImportTest, TheImportStoresWhatAddingEachPersonStores) {
  using namespace contacts_model;
  // Each entry takes another branch of the naming rules or of the number forms, so a shortcut in
  // the bulk import that differs from addPerson shows up as a different line in the comparison
  // below.
  std::vector<AddressBookPerson> people = {
      abPerson(1, "Ann", "Lee", {"555-1010", "+44 20 7946 0958", "555-1010"}),  // a number written twice
      abPerson(2, std::nullopt, "Ray", {"555-2020"}),
      abPerson(3, "\xC3\x96laf", std::nullopt, {"(555) 303-0303"}),  // "Ölaf"
      abPerson(4, std::nullopt, std::nullopt, {"555-4040"}),         // named by its number
      abPerson(5, std::nullopt, std::nullopt),                       // nothing at all
      abPerson(6, "", "\xC3\xA9mile", {"555-6060"}),                 // an empty first name, "émile"
  };
  AddressBookPerson org = abPerson(7, std::nullopt, std::nullopt, {"555-7070"});
  org.organization = "Acme";
  people.push_back(org);
  AddressBookPerson mail = abPerson(8, std::nullopt, std::nullopt);
  mail.emailAddresses.push_back({0, "work", "zed@example.com"});
  people.push_back(mail);

  auto describe = [&](const std::vector<StoredPerson>& all) {
    std::vector<std::string> out;
    for (const auto& p : all) {
      std::string line = std::to_string(p.record) + "|" + p.firstName.value_or("<none>") + "|" +
                         p.lastName.value_or("<none>") + "|" + p.fullName.value_or("<none>") + "|" +
                         p.groupName.value_or("<none>") + "|" + std::to_string(p.isZuVOUser);
      for (const auto& n : p.phones)
        line += "|" + n.fullNumber + "," + n.stripped + "," + n.globalized + "," + n.hash + "," +
                std::to_string(n.isZuVONumber);
      out.push_back(line);
    }
    return out;
  };
  // Searches by part of the full name in a context of its own, so the result comes from the store
  // and not from objects another context still holds. A row without a record number would appear
  // as -1.
  auto found = [&](const char* needle) {
    auto ctx = store->newBackgroundContext();
    std::vector<std::int64_t> records;
    for (const auto& p : ctx->fetch(platform::FetchRequest{
             std::string(kPerson), platform::Predicate::contains(std::string(kFullName), needle)}))
      records.push_back(p->integer(kRecord).value_or(-1));
    std::sort(records.begin(), records.end());
    return records;
  };

  givenBook(people);
  makeManager();
  importNow(1);
  const auto imported = describe(stored());
  ASSERT_EQ(imported.size(), people.size());
  // The needles differ from the names in case and accents ("olaf" for "Ölaf", "EMILE" for
  // "émile"), so they match through the folded copies. They are taken before the store is emptied,
  // to be compared with the second round.
  const auto olaf = found("olaf"), emile = found("EMILE"), acme = found("acm");

  {
    // Numbers and people are both emptied and the deletion saved; rows left over from the import
    // would otherwise be counted together with those that addPerson writes.
    auto ctx = store->newBackgroundContext();
    ASSERT_TRUE(ctx->deleteAllObjects(kPhone));
    ASSERT_TRUE(ctx->deleteAllObjects(kPerson));
    ASSERT_TRUE(ctx->save());
  }
  for (const auto& p : people) manager->addPerson(p);
  settle();
  EXPECT_EQ(describe(stored()), imported);
  EXPECT_EQ(found("olaf"), olaf);
  EXPECT_EQ(found("EMILE"), emile);
  EXPECT_EQ(found("acm"), acme);
  // The comparisons above would also pass if both rounds found nothing, so the expected records
  // are spelled out here.
  EXPECT_EQ(olaf, std::vector<std::int64_t>{3});
  EXPECT_EQ(acme, std::vector<std::int64_t>{7});
}

TEST_F(AddressBookImportTest, TheOwnIdentityIsReadAfreshAtEveryFullImport) {
  givenBook({abPerson(1, "Kim", "Park", {"010-4444-5555"})});
  makeManager();
  // The identity changes after the manager was made. Had the manager kept the one from its
  // creation, the number would be filed under "us".
  PhoneContacts::setMyCountryCode("kr");
  PhoneContacts::setPhoneNumber("01011112222");
  importNow(1);
  const auto people = stored();
  ASSERT_EQ(people.at(0).phones.size(), 1u);
  // The leading zero stays in the globalized form: "010-4444-5555" becomes "kr#01044445555", with
  // just the dashes removed.
  EXPECT_EQ(people[0].phones[0].globalized, "kr#01044445555");
  EXPECT_EQ(transport->body(0)["me"], hashOf("kr#01011112222"));
}

TEST_F(AddressBookImportTest, AFullImportAfterTheFirstLookupLooksUpAgain) {
  importAndAnswer(*this, {abPerson(1, "Ann", "Lee", {"555-1010"}), abPerson(2, "Bob", "Ray", {"555-2020"})},
                  "us#5552020");
  EXPECT_EQ(markedRecords(), (std::set<std::int64_t>{2}));
  // One call from the first lookup, the one with "refresh" 0. The same count at the end of the
  // test shows that the refreshing lookup added none.
  EXPECT_EQ(chats->participantCalls().size(), 1u);

  // The import drops every mark: a refreshing lookup (no chats) brings them back.
  importNow(1);
  // This holds between the import and the answer to its lookup: the rows are new and carry no mark
  // until request 1 is answered.
  EXPECT_TRUE(markedRecords().empty());
  ASSERT_EQ(transport->count(), 2u);
  EXPECT_EQ(transport->body(1)["refresh"], 1);
  transport->answer(1, transport->answerFor(1, {hashOf("us#5552020")}));
  settle();
  EXPECT_EQ(markedRecords(), (std::set<std::int64_t>{2}));
  EXPECT_EQ(chats->participantCalls().size(), 1u);
}

TEST_F(AddressBookImportTest, AReplacedStoreIsImportedAgainByTheNextSync) {
  givenBook({abPerson(1, "Ann", "Lee", {"555-1010"})});
  makeManager();
  importNow(1);
  ASSERT_EQ(stored().size(), 1u);

  // The file is damaged: opening it again moves it aside and starts an empty store.
  manager->waitForBackgroundWork(5);
  // Manager and store are let go before the file is overwritten, so the test gives up its hold on
  // the old database before a new one is opened in its place.
  manager.reset();
  store.reset();
  // 4096 bytes of one letter: a file of plausible size whose beginning is not the header SQLite
  // expects, so opening fails on the content and not because the file is missing.
  TempDir::writeFile(home->documentsPath() / "ZuVO.sqlite", std::string(4096, '\x5a'));
  store = CoordinatorContactsStore::open(home->documentsPath());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->wasRecreated());
  makeManager();
  // Clears the mark of the finished first import. That mark decides whether syncContacts merges or
  // imports in full; left set, the sync would treat the empty store as already filled.
  manager->storeWasRecreated();
  EXPECT_FALSE(platform::Preferences::standard().boolForKey(AddressBookManager::kFinishedFirstAddressBookImportKey));

  manager->syncContacts();
  settle();
  EXPECT_EQ(stored().size(), 1u);
  // The one post belongs to the sync; importNow above posts nothing by itself.
  EXPECT_EQ(didFinishCount(), 1u);
}

TEST_F(AddressBookImportTest, DeletingTheStoreEmptiesItAndTheNextSyncImportsInFull) {
  givenBook({abPerson(1, "Ann", "Lee", {"555-1010"}), abPerson(2, "Bob", "Ray", {"555-2020", "555-2021"})});
  makeManager();
  importNow(1);
  ASSERT_EQ(stored().size(), 2u);
  auto main = store->mainContext();
  // The main context has counted both people before the deletion, so the zero expected from it
  // below shows that a context already in use notices the emptying too.
  ASSERT_EQ(main->count(platform::FetchRequest{std::string(contacts_model::kPerson)}), 2);
  const std::size_t requests = transport->count();

  manager->deletePersistentStore();
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(phoneCount(), 0u);
  EXPECT_EQ(main->count(platform::FetchRequest{std::string(contacts_model::kPerson)}), 0);
  // The store is emptied in place: the database file stays, and the same store object serves the
  // next import.
  EXPECT_TRUE(std::filesystem::exists(home->documentsPath() / "ZuVO.sqlite"));
  EXPECT_FALSE(platform::Preferences::standard().boolForKey(AddressBookManager::kFinishedFirstAddressBookImportKey));

  // The next sync imports in full and looks up in one batch, not number by number.
  manager->syncContacts();
  settle();
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(phoneCount(), 3u);
  // One more request carrying three hashes, Ann's number and Bob's two. Lookups number by number
  // would have made three requests.
  ASSERT_EQ(transport->count(), requests + 1);
  EXPECT_EQ(transport->hashes(requests).size(), 3u);
}

TEST_F(AddressBookImportTest, AnImportThatCannotBeSavedIsNotTakenAsDone) {
  // Contexts made on another thread refuse every use, so nothing of the import can be saved.
  struct RefusingStore final : ContactsStore {
    // The coordinator is the one of the working store, so the thread rule is the one thing that
    // keeps these contexts from saving.
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<platform::ObjectContext> newBackgroundContext() override {
      std::shared_ptr<platform::ObjectContext> context;
      // The context belongs to the short-lived thread that created it. Joining makes sure the
      // pointer is set before it is returned to a caller on another thread.
      std::thread([&] { context = platform::ObjectContext::create(coordinator); }).join();
      return context;
    }
    std::shared_ptr<platform::ObjectContext> mainContext() override { return newBackgroundContext(); }
  };
  auto refusing = std::make_shared<RefusingStore>();
  refusing->coordinator = store->coordinator();
  givenBook({abPerson(1, "Ann", "Lee", {"555-1010"})});
  auto d = dependencies();
  d.store = refusing;
  manager = AddressBookManager::create(d);
  {
    platform::LogCapture quiet;
    importNow(1);
  }
  // If a failed save still set this mark, the next sync would merge into an empty store instead of
  // importing in full.
  EXPECT_FALSE(platform::Preferences::standard().boolForKey(AddressBookManager::kFinishedFirstAddressBookImportKey));

  // With a store that works, the next sync imports in full.
  makeManager();
  manager->syncContacts();
  settle();
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(platform::Preferences::standard().boolForKey(AddressBookManager::kFinishedFirstAddressBookImportKey), true);
}

// A damaged addressbook.json at start is not an empty address book: neither the sync nor a full
// import deletes anyone, the file stays as it is, and once it can be read again the sync runs.
TEST_F(AddressBookImportTest, AnUnreadableAddressBookFileLeavesTheStoreAsItIs) {
  const auto file = home->root() / "addressbook.json";
  zuvo::testing::TempDir::writeFile(file, R"({"authorization": "authorized", "people": [
                 {"id": 1, "firstName": "Ann", "lastName": "Lee", "phones": [{"label": "mobile", "value": "555-1010"}]},
                 {"id": 2, "firstName": "Bob", "lastName": "Ray", "phones": [{"label": "mobile", "value": "555-2020"}]}]})");
  // The book is read from a real file here, because the test depends on the difference between a
  // file that cannot be parsed and one that lists nobody.
  book = platform::AddressBookSource::createForFile(file);
  ASSERT_TRUE(book->isLoaded());
  makeManager();
  importNow(1);
  ASSERT_EQ(stored().size(), 2u);
  manager.reset();

  // The next start finds the file damaged.
  const std::string damaged = R"({"authorization": "authorized", "people": [{"id": 1, "firstName": "Ann")";
  // The text breaks off inside the first person, so it is not valid JSON, although the part before
  // the break names the authorization and one contact.
  zuvo::testing::TempDir::writeFile(file, damaged);
  platform::LogCapture log;
  book = platform::AddressBookSource::createForFile(file);
  EXPECT_FALSE(book->isLoaded());
  EXPECT_TRUE(book->snapshot()->empty());
  // The damaged file says nothing of access; the decision made before still holds.
  book->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::Authorized);
  makeManager();
  settle();  // whatever the new manager started on its own is over before counting
  // Taken after settling, so the +1 below counts the post of the requested sync alone.
  const auto finishedBefore = didFinishCount();
  manager->syncContacts();
  settle();
  EXPECT_EQ(stored().size(), 2u);
  EXPECT_EQ(didFinishCount(), finishedBefore + 1);  // screens waiting on the sync learn it is over
  // A full import replaces what is stored, so this is the harder case: it has to notice the
  // unreadable book before it deletes anything.
  importNow(1);
  EXPECT_EQ(stored().size(), 2u);
  // The damaged text is kept byte for byte. Writing an empty book over it would destroy what can
  // still be mended by hand.
  EXPECT_EQ(zuvo::testing::TempDir::readFile(file), damaged);
  EXPECT_TRUE(log.contains("the address book could not be read; the contacts store keeps what it has"));

  // Mended by hand: the reload is a change, and the sync follows it.
  zuvo::testing::TempDir::writeFile(file, R"({"authorization": "authorized", "people": [
                 {"id": 2, "firstName": "Bob", "lastName": "Ray", "phones": [{"label": "mobile", "value": "555-2020"}]}]})");
  EXPECT_TRUE(book->reload());
  EXPECT_TRUE(book->isLoaded());
  platform::RunLoop::main().runUntilIdle();
  settle();
  const auto people = stored();
  // Ann is missing from a file that can be read, which does count as a deletion, so she goes now
  // while Bob stays.
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].record, 2);
}

// --- the sync: one fresh store per case ---

struct SyncCase {
  // Also used as the name of the generated test, so it has to be unique and may hold letters,
  // digits and underscores, but no spaces or dashes.
  const char* name;
  // Edits a copy of the base people in place. What it leaves behind becomes the whole address
  // book, so dropping an entry means deleting that contact.
  std::function<void(std::vector<AddressBookPerson>&)> change;
  // Gets the people as stored after the sync, and the transport with its requests counted from the
  // import on: index 0 is the import's batch, so requests of the sync start at 1.
  std::function<void(ContactsFixture&, const std::vector<StoredPerson>&, FakeLookupTransport&)> expect;
};

class AddressBookSyncTest : public ContactsFixture, public ::testing::WithParamInterface<SyncCase> {
protected:
  // Ann (10), Bob (20, whose 555-2021 uses the service), Cy (30): imported and looked up.
  std::vector<AddressBookPerson> base() {
    // The records are spaced by ten so that a case can add a person before them (5) or after them
    // (40); the merge treats the two differently.
    return {abPerson(10, "Ann", "Lee", {"555-1010"}), abPerson(20, "Bob", "Ray", {"555-2020", "555-2021"}),
            abPerson(30, "Cy", "Doe", {"555-3030"})};
  }
  void SetUp() override {
    ContactsFixture::SetUp();
    // Each case starts from a store that is imported, looked up and marked. Without a mark to
    // lose, a case could not tell a merge from a full import.
    importAndAnswer(*this, base(), "us#5552021");
    ASSERT_EQ(markedRecords(), (std::set<std::int64_t>{20}));
    copiesBefore = book->copyCount();
    requestsBefore = transport->count();
    // The import posts nothing, but counting from here keeps the check free of whatever the setup
    // did.
    finishedBefore = didFinishCount();
  }
  std::size_t copiesBefore = 0, requestsBefore = 0, finishedBefore = 0;
};

TEST_P(AddressBookSyncTest, MergesTheChange) {
  auto people = base();
  GetParam().change(people);
  // The sync has to be finished when this returns, since the count and the stored people are read
  // straight after it.
  changeBook(people);
  // Every sync, whichever way it ends, tells the screens once.
  EXPECT_EQ(didFinishCount(), finishedBefore + 1);
  GetParam().expect(*this, stored(), *transport);
}

// Collects the hashes sent from request `from` on, and checks on the way that each request is a
// single lookup ("batch" 1) and not a refreshing one. The hashes come in sending order, so a case
// that expects several sorts them first.
std::vector<std::string> singleLookups(FakeLookupTransport& t, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < t.count(); ++i) {
    auto body = t.body(i);
    EXPECT_EQ(body["batch"], 1);
    EXPECT_EQ(body["refresh"], 0);
    for (const auto& h : t.hashes(i)) out.push_back(h);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Diffs, AddressBookSyncTest,
    ::testing::Values(SyncCase{"ChangedNumber", [](auto& people) { people[0].phoneNumbers[0].value = "555-1011"; },
                               [](ContactsFixture&, const auto& s, FakeLookupTransport& t) {
                                 EXPECT_EQ(numbersOf(*find(s, 10)), (std::vector<std::string>{"555-1011"}));
                                 // The new number alone is looked up. Its globalized form keeps
                                 // the seven digits as written, "us#5551011"; the completion from
                                 // the own number shows in the stripped form.
                                 EXPECT_EQ(singleLookups(t, 1), (std::vector<std::string>{hashOf("us#5551011")}));
                               }},
                      SyncCase{"RemovedOnlyServiceNumber", [](auto& people) { people[1].phoneNumbers.pop_back(); },
                               [](ContactsFixture&, const auto& s, FakeLookupTransport& t) {
                                 EXPECT_EQ(numbersOf(*find(s, 20)), (std::vector<std::string>{"555-2020"}));
                                 // The person's mark follows the numbers that remain: with
                                 // 555-2021 gone, no number of Bob's uses the service and his mark
                                 // goes too, without asking the service again.
                                 EXPECT_EQ(find(s, 20)->isZuVOUser, 0);
                                 EXPECT_TRUE(singleLookups(t, 1).empty());
                               }},
                      SyncCase{"RemovedOtherNumberOfAServiceUser",
                               [](auto& people) { people[1].phoneNumbers.erase(people[1].phoneNumbers.begin()); },
                               [](ContactsFixture&, const auto& s, FakeLookupTransport&) {
                                 EXPECT_EQ(numbersOf(*find(s, 20)), (std::vector<std::string>{"555-2021"}));
                                 // The counterpart of the case above: the number that carried the
                                 // mark is still there, so dropping the other one must leave the
                                 // person marked.
                                 EXPECT_EQ(find(s, 20)->isZuVOUser, 1);
                               }},
                      SyncCase{"AddedNumber",
                               [](auto& people) {
                                 people[2].phoneNumbers.push_back({1, "home", "555-3031"});
                               },
                               [](ContactsFixture&, const auto& s, FakeLookupTransport& t) {
                                 EXPECT_EQ(numbersOf(*find(s, 30)), (std::vector<std::string>{"555-3030", "555-3031"}));
                                 // 555-3030 was covered by the first batch and is not asked for
                                 // again; just the added number goes out.
                                 EXPECT_EQ(singleLookups(t, 1), (std::vector<std::string>{hashOf("us#5553031")}));
                               }},
                      SyncCase{"FirstNameDropped", [](auto& people) { people[0].firstName.reset(); },
                               [](ContactsFixture&, const auto& s, FakeLookupTransport& t) {
                                 EXPECT_EQ(find(s, 10)->firstName, "");  // present and empty, not absent
                                 EXPECT_EQ(find(s, 10)->fullName, "Lee");
                                 EXPECT_EQ(find(s, 20)->fullName, "Bob Ray");  // the others untouched
                                 EXPECT_TRUE(singleLookups(t, 1).empty());
                               }},
                      SyncCase{"RemovedPerson", [](auto& people) { people.erase(people.begin() + 1); },
                               [](ContactsFixture& f, const auto& s, FakeLookupTransport&) {
                                 EXPECT_FALSE(find(s, 20));
                                 EXPECT_EQ(s.size(), 2u);
                                 // Bob's two numbers have to go with him: of the four imported,
                                 // Ann's and Cy's remain.
                                 EXPECT_EQ(f.phoneCount(), 2u);
                               }},
                      SyncCase{"RenamedPerson", [](auto& people) { people[2].lastName = "Poe"; },
                               [](ContactsFixture&, const auto& s, FakeLookupTransport& t) {
                                 EXPECT_EQ(find(s, 30)->fullName, "Cy Poe");
                                 // The group letter is derived from the last name and has to be
                                 // renewed with it, from "D" to "P"; otherwise Cy would stay
                                 // listed under the old letter.
                                 EXPECT_EQ(find(s, 30)->groupName, "P");
                                 EXPECT_TRUE(singleLookups(t, 1).empty());
                               }},
                      SyncCase{"NewPersonWithAHigherId",
                               [](auto& people) {
                                 people.push_back(abPerson(40, "Di", "Fox", {"555-4040", "555-4041"}));
                               },
                               [](ContactsFixture&, const auto& s, FakeLookupTransport& t) {
                                 // An assertion, because the next line reads through the pointer.
                                 ASSERT_TRUE(find(s, 40));
                                 EXPECT_EQ(find(s, 40)->isZuVOUser, 0);
                                 auto sent = singleLookups(t, 1);
                                 std::sort(sent.begin(), sent.end());
                                 std::vector<std::string> want{hashOf("us#5554040"), hashOf("us#5554041")};
                                 std::sort(want.begin(), want.end());
                                 EXPECT_EQ(sent, want);
                               }},
                      SyncCase{
                          "NewPersonWithALowerIdFallsBackToAFullImport",
                          [](auto& people) { people.insert(people.begin(), abPerson(5, "Al", "Bay", {"555-0505"})); },
                          [](ContactsFixture& f, const auto& s, FakeLookupTransport& t) {
                            // Record 5 comes before all stored records, which the merge does not
                            // take as an addition at the end; the store is rebuilt instead and
                            // then holds the three old people and the new one.
                            EXPECT_EQ(s.size(), 4u);
                            EXPECT_EQ(f.markedRecordsFor(s),
                                      (std::set<std::int64_t>{}));  // a full import drops the marks
                            // No single lookups: the refreshing lookup of all numbers follows the import.
                            ASSERT_EQ(t.count(), 2u);
                            EXPECT_EQ(t.body(1)["refresh"], 1);
                            // One number each for Al, Ann and Cy and two for Bob: 1 + 1 + 1 + 2 =
                            // 5.
                            EXPECT_EQ(t.hashes(1).size(), 5u);
                          }}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// People stored out of record order (added on their own after the import) and a record stored
// twice are paired with the address book as the merge walks it, without falling back to a full
// import (which would drop the marks).
TEST_F(AddressBookImportTest, PeopleStoredOutOfRecordOrderOrTwiceAreMergedInPlace) {
  std::vector<AddressBookPerson> people{abPerson(10, "Ann", "Lee", {"555-1010"}),
                                        abPerson(20, "Bob", "Ray", {"555-2020"})};
  importAndAnswer(*this, people, "us#5552020");
  ASSERT_EQ(markedRecords(), (std::set<std::int64_t>{20}));
  manager->addPerson(abPerson(5, "Al", "Bay", {"555-0505"}));    // stored after 10 and 20
  manager->addPerson(abPerson(10, "Ann", "Lee", {"555-1010"}));  // 10 stored twice

  people.insert(people.begin(), abPerson(5, "Al", "Bay", {"555-0506"}));
  // Al was inserted at the front, so index 2 is now Bob; he was index 1 before.
  people[2].lastName = "Roe";
  changeBook(people);
  const auto s = stored();
  ASSERT_EQ(s.size(), 3u);  // the second 10 is gone
  EXPECT_EQ(numbersOf(*find(s, 5)), (std::vector<std::string>{"555-0506"}));
  EXPECT_EQ(numbersOf(*find(s, 10)), (std::vector<std::string>{"555-1010"}));
  EXPECT_EQ(find(s, 20)->fullName, "Bob Roe");
  // Bob's mark is still there although no second lookup was answered, which a full import would
  // not have left.
  EXPECT_EQ(markedRecordsFor(s), (std::set<std::int64_t>{20}));
  // One number for each of the three people: the second 10 took its copy of 555-1010 with it, and
  // Al's old number was replaced, not kept beside the new one.
  EXPECT_EQ(phoneCount(), 3u);
}

// A sync writes only the people that changed: the others appear in no save, with their numbers.
TEST_F(AddressBookImportTest, ASyncWritesOnlyThePeopleThatChanged) {
  using namespace contacts_model;
  std::vector<AddressBookPerson> people{abPerson(10, "Ann", "Lee", {"555-1010"}),
                                        abPerson(20, "Bob", "Ray", {"555-2020", "555-2021"}),
                                        abPerson(30, "Cy", "Doe", {"555-3030"})};
  importAndAnswer(*this, people, "us#5552020");
  std::map<std::int64_t, std::vector<platform::ObjectId>> idsByRecord;  // the person, then its numbers
  {
    auto ctx = store->newBackgroundContext();
    for (const auto& p : ctx->fetch(platform::FetchRequest{std::string(kPerson)})) {
      auto& ids = idsByRecord[p->integer(kRecord).value_or(0)];
      // The person goes in first and the numbers after it; the checks below rely on that order
      // when they use [0] for the person and [1] for the first number.
      ids.push_back(p->objectId());
      for (const auto& phone : p->toMany(kPhoneRelationship)) ids.push_back(phone->objectId());
    }
  }
  ASSERT_EQ(idsByRecord.size(), 3u);

  // Starts listening after the import and its lookup, so the saves it records come from the sync.
  // It listens at the coordinator's own centre, where saves of the manager's background contexts
  // are seen as well.
  platform::NotificationRecorder saves({std::string(platform::kObjectContextDidSaveNotification)},
                                       store->coordinator()->notificationCenter());
  // One change of a number (Ann) and one of a name (Cy), with Bob left alone between them.
  people[0].phoneNumbers[0].value = "555-1011";
  people[2].lastName = "Poe";
  changeBook(people);
  // Gathered over all recorded saves, so the test does not depend on whether the sync saves once
  // or in several steps.
  std::vector<platform::ObjectId> inserted, updated, deleted;
  for (const auto& n : saves.notifications()) {
    const auto changes = platform::SaveChanges::fromUserInfo(n.userInfo);
    ASSERT_TRUE(changes);
    inserted.insert(inserted.end(), changes->inserted.begin(), changes->inserted.end());
    updated.insert(updated.end(), changes->updated.begin(), changes->updated.end());
    deleted.insert(deleted.end(), changes->deleted.begin(), changes->deleted.end());
  }
  auto named = [](const std::vector<platform::ObjectId>& list, const platform::ObjectId& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  for (const auto& id : idsByRecord[20]) {
    EXPECT_FALSE(named(inserted, id) || named(updated, id) || named(deleted, id)) << id.debugString();
  }
  EXPECT_FALSE(named(updated, idsByRecord[30][1]));  // Cy's number stays as it was
  EXPECT_TRUE(named(updated, idsByRecord[30][0]));
  // A changed number is a deletion and an insertion, not an update of the old row: exactly one id
  // deleted here, and exactly one new number inserted below.
  EXPECT_EQ(deleted, std::vector<platform::ObjectId>{idsByRecord[10][1]});  // Ann's old number
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0].entity, kPhone);
}

TEST_F(AddressBookImportTest, TwoChangesDuringAHeldSyncGiveExactlyOneMoreSync) {
  givenBook({abPerson(1, "Ann", "Lee", {"555-1010"})});
  makeManager();
  importNow(1);
  const std::size_t threads = manager->backgroundThreadsStarted();
  const std::size_t copies = book->copyCount();

  // Holds the sync at the moment it copies the address book, which gives the test a fixed point at
  // which a sync is certainly under way.
  book->holdCopies();
  book->setPeople({abPerson(1, "Ann", "Lee", {"555-1011"})});
  platform::RunLoop::main().runUntilIdle();  // the change callback starts a sync
  ASSERT_TRUE(book->waitForHeldCopies(1, 10.0));
  EXPECT_TRUE(manager->syncInProgress());
  EXPECT_FALSE(manager->isAddressBookActivityDone());

  // Both changes arrive while the first sync is held. They are remembered as one pending change,
  // not as a count, so 1012 and 1013 share the following sync.
  book->setPeople({abPerson(1, "Ann", "Lee", {"555-1012"})});
  book->setPeople({abPerson(1, "Ann", "Lee", {"555-1013"})});
  platform::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(manager->changePending());
  EXPECT_EQ(manager->backgroundThreadsStarted(), threads + 2);

  book->releaseCopies();
  settle();
  // Three changes, two copies: one for the held sync and one for the sync that follows it. The
  // second copy is taken late enough to contain the last change.
  EXPECT_EQ(book->copyCount(), copies + 2);
  EXPECT_EQ(didFinishCount(), 2u);
  EXPECT_FALSE(manager->changePending());
  EXPECT_TRUE(manager->isAddressBookActivityDone());
  EXPECT_EQ(numbersOf(stored().at(0)), (std::vector<std::string>{"555-1013"}));
}

// While the user is being asked for access, access is not off yet: an alert asked for meanwhile
// shows only when the answer is a refusal.
TEST_F(AddressBookImportTest, TheAccessAlertAskedForWhileTheUserDecidesWaitsForARefusal) {
  struct Alerts : ContactAccessAlertPresenter {
    void present(const std::string&, const std::string&, const std::string&) override { ++shown; }
    std::atomic<int> shown{0};
  };
  for (const bool grant : {true, false}) {
    SCOPED_TRACE(grant ? "granted" : "refused");
    auto alerts = std::make_shared<Alerts>();
    book->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::NotDetermined);
    book->setAccessAnswer(grant);
    auto d = dependencies();
    d.accessAlert = alerts;
    // The preference outlives a manager, so it is removed to make each round start like a first
    // launch.
    platform::Preferences::standard().remove(AddressBookManager::kAddressBookGrantedKey);
    manager = AddressBookManager::create(d);
    manager->showContactAccessAlertIfNeeded();
    manager->showContactAccessAlertIfNeeded();
    // The two rounds end differently: a grant shows in the manager, a refusal in the first alert.
    // The access request must also have been made, so that the wait cannot end before the user was
    // asked.
    ASSERT_TRUE(pumpUntil(
        [&] { return book->accessRequestCount() > 0 && (grant ? manager->accessGranted() : alerts->shown > 0); },
        10000));
    // Further passes of the main loop give an alert that should not come, or a second one still
    // queued, the chance to appear before the count is checked.
    for (int i = 0; i < 5; ++i) platform::RunLoop::main().runUntilIdle();
    if (grant) {
      EXPECT_EQ(alerts->shown, 0) << "access granted: no alert ever";
    } else {
      // Shown for the requests made while the user decided (at most once each), and for every
      // request once refused.
      const int before = alerts->shown;
      EXPECT_GE(before, 1);
      EXPECT_LE(before, 2);
      manager->showContactAccessAlertIfNeeded();
      EXPECT_EQ(alerts->shown, before + 1);
    }
    settle();
    manager.reset();
    // A new book for the next round: its count of access requests starts at zero again, on which
    // the wait above depends.
    book = platform::AddressBookSource::createInMemory();
  }
}

TEST_F(AddressBookImportTest, WithoutAccessNothingIsReadTheImportTellsItsEndAndTheAlertShowsEachTime) {
  struct Alerts : ContactAccessAlertPresenter {
    void present(const std::string& title, const std::string& message, const std::string& button) override {
      shown.push_back(title + "|" + message + "|" + button);
    }
    std::vector<std::string> shown;
  };
  auto alerts = std::make_shared<Alerts>();
  givenBook({abPerson(1, "Ann", "Lee", {"555-1010"})});
  book->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::Denied);
  auto d = dependencies();
  d.accessAlert = alerts;
  manager = AddressBookManager::create(d);
  settle();
  EXPECT_FALSE(manager->accessGranted());
  // Import, sync and marking a number are all tried without access; none of them may store
  // anything, send a lookup or copy the address book.
  manager->initAddressBook(1);
  manager->syncContacts();
  manager->markNumberAsZuvo("us#5551010");
  settle();
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(transport->count(), 0u);
  // Only the import tells that it is over (a screen may be waiting on it); nothing else posts.
  EXPECT_EQ(didFinishCount(), 1u);
  EXPECT_EQ(book->copyCount(), 0u);

  manager->showContactAccessAlertIfNeeded();
  std::thread([&] { manager->showContactAccessAlertIfNeeded(); }).join();  // shown on the main thread
  // Still one: the request made on the other thread is queued for the main loop and shows once the
  // loop has run, although that thread has already ended.
  EXPECT_EQ(alerts->shown.size(), 1u);
  platform::RunLoop::main().runUntilIdle();
  ASSERT_EQ(alerts->shown.size(), 2u);
  EXPECT_EQ(alerts->shown[0],
            "ZuVO|You must turn on access to Contacts to call or chat. Please go to your iPhone's Settings and select "
            "Privacy > Contacts > ZuVO.|OK");
}

TEST_F(AddressBookImportTest, AuthorisationIsAskedOnceAndLogged) {
  struct Case {
    const char* what;
    bool answer;
    // A granted first launch logs two events, the answer itself and the one for access already
    // held; a refused first launch logs just the refusal. Later launches log one event each.
    std::vector<std::string> firstEvents, laterEvents;
  };
  const Case cases[] = {
      {"granted",
       true,
       {std::string(AddressBookManager::kEventGranted), std::string(AddressBookManager::kEventSubsequentGranted)},
       {std::string(AddressBookManager::kEventSubsequentGranted)}},
      {"denied",
       false,
       {std::string(AddressBookManager::kEventDenied)},
       {std::string(AddressBookManager::kEventSubsequentDenied)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the preference the manager takes the launch for the first one, so it has to go
    // before each case; the case before it left it set.
    platform::Preferences::standard().remove(AddressBookManager::kAddressBookGrantedKey);
    book->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::NotDetermined);
    book->setAccessAnswer(c.answer);
    {
      // A recorder for each launch, so the events of the first are not counted with those of the
      // second.
      platform::AnalyticsRecorder events;
      makeManager();
      ASSERT_TRUE(pumpUntil([&] { return events.names().size() == c.firstEvents.size(); }));
      EXPECT_EQ(manager->accessGranted(), c.answer);
      EXPECT_EQ(events.names(), c.firstEvents);
      // True even after a refusal: the preference says that the question has been answered, not
      // what the answer was. Reading it as permission would be wrong; accessGranted() tells that.
      EXPECT_EQ(platform::Preferences::standard().boolForKey(AddressBookManager::kAddressBookGrantedKey), true);
    }
    {
      platform::AnalyticsRecorder events;  // a later launch: the preference is set by now
      makeManager();
      ASSERT_TRUE(pumpUntil([&] { return events.names().size() == c.laterEvents.size(); }));
      EXPECT_EQ(events.names(), c.laterEvents);
    }
  }
}

TEST_F(AddressBookImportTest, WorkWaitingForAccessRunsOnceItIsGranted) {
  book->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::NotDetermined);
  auto d = dependencies();
  manager = AddressBookManager::create(d);
  int ran = 0;
  // Handed over while the answer is still open, so it is kept and run on the main thread once
  // access is granted. The test has to pump the main loop for that to happen.
  manager->whenAccessGranted([&] {
    EXPECT_TRUE(platform::RunLoop::isMainThread());
    ++ran;
  });
  ASSERT_TRUE(pumpUntil([&] { return ran == 1; }));
  EXPECT_TRUE(manager->accessGranted());
  EXPECT_EQ(ran, 1);
  // With access already granted there is no answer to wait for; the work still has to run, and
  // exactly once.
  manager->whenAccessGranted([&] { ++ran; });
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(ran, 2);
}

TEST_F(AddressBookImportTest, NamesAreFoundByNumberAndRecordOnAnyThread) {
  givenBook({abPerson(1, "Ana", "Silva", {"+1 555 123 4567"}), abPerson(2, "Bo", "Li", {"555 765 4321"})});
  makeManager();
  importNow(1);
  const auto& names = manager->directory();
  EXPECT_EQ(names.lookupPhoneNumberAsFullName("5551234567"), "Ana Silva");
  EXPECT_FALSE(names.lookupPhoneNumberAsFullName("5559999999"));
  // Quotes and SQL words in the argument are just a number that nobody has; they must not widen
  // the search to every contact.
  EXPECT_FALSE(names.lookupPhoneNumberAsFullName("' OR 1=1 --"));
  std::optional<std::string> elsewhere;
  // The join orders the write to `elsewhere` before the read below, so no lock is needed.
  std::thread([&] { elsewhere = names.lookupPhoneNumberAsFullName("5557654321"); }).join();
  EXPECT_EQ(elsewhere, "Bo Li");
  EXPECT_EQ(names.lookupRecordAsFullName(2), "Bo Li");
  // Record and number have to belong together: record 1 with Ana's number is found, record 1 with
  // Bo's number is not, although both exist.
  EXPECT_TRUE(names.lookupRecord(1, "us#5551234567"));
  EXPECT_FALSE(names.lookupRecord(1, "us#5557654321"));
  EXPECT_EQ(names.numberOfZuVoContacts(), 0u);
  book->setCompositeNameFormat(platform::CompositeNameFormat::LastNameFirst);
  // The order of the names is applied when the name is asked for: the setting changes without a
  // new import, and the same contact now reads "Silva Ana".
  EXPECT_EQ(names.lookupPhoneNumberAsFullName("5551234567"), "Silva Ana");
}

TEST_F(AddressBookImportTest, TheProcessWideManagerIsMadeOnce) {
  AddressBookManager::Dependencies d;
  d.addressBook = book;
  d.lookupTransport = transport;
  d.notificationCenter = &center;
  // The dependencies must be in place before the first call of instance(), which creates the
  // manager from them.
  AddressBookManager::configureShared(d);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes to a slot of its own and nothing is moved while
  // they run.
  std::vector<AddressBookManager*> seen(8, nullptr);
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &AddressBookManager::instance(); });
  for (auto& t : threads) t.join();
  for (auto* m : seen) EXPECT_EQ(m, seen[0]);
  // Without a store the class operations answer nothing.
  EXPECT_FALSE(AddressBookManager::lookupPhoneNumberAsFullName("5551234567"));
  // The first name is joined with the space even when it is empty, giving " Lee"; the stored full
  // name of a person without a first name is plain "Lee".
  EXPECT_EQ(AddressBookManager::getFullNameFromFirstName("", "Lee"), " Lee");
  // Runs what is still queued on the main loop while the test's notification centre, handed over
  // by address, is alive.
  platform::RunLoop::main().runUntilIdle();
}

}  // namespace
}  // namespace zuvo::testing
