// The lookup of which contacts use the service: batches, answers in any order, single lookups,
// failures, and the chats made for users found.

#include <algorithm>
#include <cstdio>

#include "contacts/PhoneForms.h"
#include "platform/base/Log.h"
#include "tests/contacts/ContactsTestSupport.h"

namespace zuvo::testing {
namespace {

using platform::AddressBookPerson;

std::string hashOf(const std::string& globalized) { return lowerCaseMd5(globalized); }

// "555" and seven digits of i.
std::string numberFor(int i) {
  // The zero padding gives ten digits for i from 0 to 9,999,999, so sorting the strings also sorts
  // the numbers: 1000 gives "5550001000". Sixteen bytes hold "555", any int and the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "555%07d", i);
  return buf;
}

// Numbers start at 5550001000, which leaves lower ones free for tests that need a number sorting
// before all of these.
std::vector<AddressBookPerson> peopleWithNumbers(int count, int firstId = 1) {
  std::vector<AddressBookPerson> people;
  for (int i = 0; i < count; ++i)
    people.push_back(abPerson(firstId + i, "P" + std::to_string(i), "Q", {numberFor(1000 + i)}));
  return people;
}

class ContactLookupTest : public ContactsFixture {
protected:
  // The record of the person whose (only) number has this hash.
  std::set<std::int64_t> recordsOf(const std::set<std::string>& hashes) {
    // Reads the people stored at the time of the call, so a test that changes the book later must
    // take its expected records first. A hash shared by several people yields all their records.
    std::set<std::int64_t> out;
    for (const auto& p : stored())
      for (const auto& n : p.phones)
        if (hashes.count(n.hash)) out.insert(p.record);
    return out;
  }
};

TEST_F(ContactLookupTest, AllNumbersGoInBatchesOfAHundredInGlobalizedOrder) {
  struct Case {
    int numbers;
    std::vector<std::size_t> sizes;
  };
  // 100 is the edge where no empty second batch may follow, and 101 the first size that needs one.
  for (const Case& c : {Case{250, {100, 100, 50}}, Case{100, {100}}, Case{101, {100, 1}}}) {
    SCOPED_TRACE(c.numbers);
    auto people = peopleWithNumbers(c.numbers);
    std::reverse(people.begin(), people.end());  // record order is not number order
    // Records are renumbered after the reversal, so record 1 holds the highest number. Batches cut
    // in record order would then fail the hash comparison below.
    for (std::size_t i = 0; i < people.size(); ++i) people[i].recordId = static_cast<std::int32_t>(i + 1);
    std::vector<std::string> globalized;
    for (const auto& p : people) globalized.push_back("us#" + p.phoneNumbers[0].value);
    std::sort(globalized.begin(), globalized.end());

    // A new transport restarts the request count at zero for each round. The preferences outlast
    // the manager, so the first-import key has to go as well, or a later round would not start
    // like the first.
    transport = std::make_shared<FakeLookupTransport>();
    platform::Preferences::standard().remove(AddressBookManager::kFirstZuvoContactImportKey);
    givenBook(people);
    makeManager();
    importNow(1);
    ASSERT_EQ(transport->count(), c.sizes.size());
    // Runs on across the batches and is not reset: with 250 numbers, batch 1 is compared from
    // position 100 and batch 2 from position 200.
    std::size_t at = 0;
    for (std::size_t b = 0; b < c.sizes.size(); ++b) {
      EXPECT_EQ(transport->body(b)["batch"], static_cast<int>(b));
      EXPECT_EQ(transport->body(b)["refresh"], 0);
      const auto hashes = transport->hashes(b);
      ASSERT_EQ(hashes.size(), c.sizes[b]);
      for (const auto& h : hashes) EXPECT_EQ(h, hashOf(globalized[at++]));
    }
    settle();
    manager.reset();
  }
}

TEST_F(ContactLookupTest, AnEmptyAddressBookSendsNothingAndStillTellsTheScreensOnce) {
  makeManager();
  importNow(1);
  EXPECT_EQ(transport->count(), 0u);
  // A screen waiting on the import would otherwise wait for ever.
  EXPECT_EQ(didFinishCount(), 1u);
}

// Each case blocks the lookup by one condition alone: access is denied although the granted
// preference is set, or access is authorized while that preference is false.
TEST_F(ContactLookupTest, EveryImportWithoutALookupTellsTheScreensOnce) {
  struct Case {
    const char* name;
    bool authorized;
    bool granted;  // "addressBookGranted": the first lookup follows the import
  };
  for (const Case& c : {Case{"access denied", false, true}, Case{"no lookup asked for", true, false}}) {
    SCOPED_TRACE(c.name);
    // Notifications of the previous round would otherwise be counted in this one.
    recorder.clear();
    givenBook(peopleWithNumbers(3));
    book->setAuthorizationStatus(c.authorized ? platform::AddressBookAuthorizationStatus::Authorized
                                              : platform::AddressBookAuthorizationStatus::Denied);
    makeManager();
    platform::Preferences::standard().setBool("addressBookGranted", c.granted);
    platform::Preferences::standard().remove("firstZuvoContactImportPref");
    importNow(1);
    EXPECT_EQ(transport->count(), 0u);
    EXPECT_EQ(didFinishCount(), 1u);
    manager.reset();
  }
}

// The first lookup is the one that makes a chat with each user found: one that failed is not
// taken as done, and runs again when it is next due.
TEST_F(ContactLookupTest, AFirstLookupThatFailedRunsAgainAndThenMakesItsChats) {
  struct Case {
    const char* name;
    std::function<void(FakeLookupTransport&)> answer;
  };
  const std::vector<Case> cases{
      {"transport failure", [](FakeLookupTransport& t) { t.fail(0); }},
      {"status 500", [](FakeLookupTransport& t) { t.answer(0, "oops", 500); }},
      {"not a JSON object", [](FakeLookupTransport& t) { t.answer(0, "[1]"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeLookupTransport>();
    chats = std::make_shared<RecordingContactsChats>();
    platform::Preferences::standard().remove(AddressBookManager::kFirstZuvoContactImportKey);
    givenBook({abPerson(1, "Ann", "Lee", {"555-1010"}), abPerson(2, "Bob", "Ray", {"555-2020"})});
    makeManager();
    importNow(1);
    ASSERT_EQ(transport->count(), 1u);
    EXPECT_EQ(transport->body(0)["refresh"], 0);
    {
      platform::LogCapture quiet;
      c.answer(*transport);
      settle();
    }
    EXPECT_FALSE(
        platform::Preferences::standard().boolForKey(AddressBookManager::kFirstZuvoContactImportKey).value_or(false));
    EXPECT_TRUE(chats->participantCalls().empty());

    ASSERT_TRUE(manager->startFirstLookupIfDue());
    settle();
    ASSERT_EQ(transport->count(), 2u);
    EXPECT_EQ(transport->body(1)["refresh"], 0) << "the first lookup again, not a refreshing one";
    transport->answer(1, transport->answerFor(1, {hashOf("us#5552020")}));
    settle();
    EXPECT_EQ(markedRecords(), (std::set<std::int64_t>{2}));
    EXPECT_EQ(chats->participantCalls().size(), 1u);
    EXPECT_FALSE(manager->startFirstLookupIfDue()) << "done once it went through";
    manager.reset();
  }
}

TEST_F(ContactLookupTest, AFirstLookupThatFoundNoNumbersRunsAgainAtTheNextImport) {
  makeManager();
  {
    platform::LogCapture quiet;
    importNow(1);
  }
  EXPECT_EQ(transport->count(), 0u);
  EXPECT_FALSE(
      platform::Preferences::standard().boolForKey(AddressBookManager::kFirstZuvoContactImportKey).value_or(false));

  book->setPeople({abPerson(1, "Ann", "Lee", {"555-1010"})});
  importNow(1);
  ASSERT_GE(transport->count(), 1u);
  const auto last = transport->count() - 1;
  EXPECT_EQ(transport->body(last)["batch"], 0);
  EXPECT_EQ(transport->body(last)["refresh"], 0);
  transport->answer(last, transport->answerFor(last, {hashOf("us#5551010")}));
  settle();
  EXPECT_EQ(chats->participantCalls().size(), 1u);
}

// Start-up asks for the first import from several places (the launch, the address book's change
// notice, the chat list): while one import waits or runs on the same address book, the others are
// that one.
TEST_F(ContactLookupTest, FirstImportsAskedForWhileOneRunsOnTheSameBookImportOnce) {
  givenBook(peopleWithNumbers(3));
  makeManager();
  const std::size_t copies = book->copyCount();
  book->holdCopies();
  manager->initAddressBookInBackground(1);
  ASSERT_TRUE(book->waitForHeldCopies(1, 10.0));
  manager->initAddressBookInBackground(1);
  manager->initAddressBookInBackground(1);
  {
    // Asked for on this thread, it returns at once rather than waiting for the lock.
    platform::LogCapture quiet;
    manager->initAddressBook(1);
  }
  book->releaseCopies();
  settle();
  EXPECT_EQ(book->copyCount(), copies + 1);
  EXPECT_EQ(transport->count(), 1u) << "one first lookup, after the import";
  EXPECT_EQ(stored().size(), 3u);

  // A book that changed while an import ran is imported again, once.
  platform::Preferences::standard().remove(AddressBookManager::kFinishedFirstAddressBookImportKey);
  book->holdCopies();
  manager->initAddressBookInBackground(1);
  ASSERT_TRUE(book->waitForHeldCopies(1, 10.0));
  book->setPeople(peopleWithNumbers(4));
  platform::RunLoop::main().runUntilIdle();  // the change notice's sync asks for a first import
  ASSERT_TRUE(pumpUntil([&] { return manager->firstImportWaiting(); }, 10000));
  manager->initAddressBookInBackground(1);
  book->releaseCopies();
  settle();
  EXPECT_EQ(book->copyCount(), copies + 3);
  EXPECT_EQ(stored().size(), 4u);
}

// 250 numbers make batches of 100, 100 and 50. The chosen users sit at edges where an offset
// mistake would show: the last of batch 1, and the first and last of batch 2.
TEST_F(ContactLookupTest, AnswersInAnyOrderMarkTheirOwnNumbersAndTheFirstLookupMakesChats) {
  givenBook(peopleWithNumbers(250));
  makeManager();
  importNow(1);
  ASSERT_EQ(transport->count(), 3u);
  // One user in each batch, and a second one in the last.
  const std::set<std::string> users = {transport->hashes(0)[7], transport->hashes(1)[99], transport->hashes(2)[0],
                                       transport->hashes(2)[49]};
  // The last batch is answered first, and each answer is settled before the next one arrives.
  // Every answered batch posts its own finish notification, hence three in the end.
  for (std::size_t i : {2u, 0u, 1u}) {
    transport->answer(i, transport->answerFor(i, users));
    settle();
  }
  EXPECT_EQ(markedRecords(), recordsOf(users));
  EXPECT_EQ(markedRecords().size(), 4u);
  EXPECT_EQ(didFinishCount(), 3u);
  EXPECT_EQ(platform::Preferences::standard().boolForKey(AddressBookManager::kHasZuvoContactKey), true);
  // One chat per user found, with the person's names and the stripped number.
  const auto calls = chats->participantCalls();
  ASSERT_EQ(calls.size(), 4u);
  for (const auto& call : calls) {
    ASSERT_EQ(call.size(), 1u);
    EXPECT_EQ(call[0].lastName, "Q");
    EXPECT_EQ(call[0].phoneNumber.size(), 10u);
  }
  EXPECT_EQ(chats->chats().size(), 4u);
}

// Same answer handling as a first lookup, but the request carries refresh 1 and the user found
// gets a mark and no chat.
TEST_F(ContactLookupTest, ARefreshingLookupMarksWithoutMakingChats) {
  givenBook(peopleWithNumbers(3));
  makeManager();
  importNow(2);  // a refresh: the import is followed by a refreshing lookup
  ASSERT_EQ(transport->count(), 1u);
  EXPECT_EQ(transport->body(0)["refresh"], 1);
  transport->answer(0, transport->answerFor(0, {transport->hashes(0)[1]}));
  settle();
  EXPECT_EQ(markedRecords().size(), 1u);
  EXPECT_TRUE(chats->participantCalls().empty());
}

TEST_F(ContactLookupTest, TheOwnNumberIsNeverMarked) {
  givenBook({abPerson(1, "Me", "Myself", {"(555) 000-0000"}), abPerson(2, "Al", "Bay", {"555-123-4567"})});
  makeManager();
  importNow(1);
  ASSERT_EQ(transport->count(), 1u);
  // The own number, us#5550000000, sorts first and so takes position 0. The service reports both
  // numbers as users, so it is the client that must leave record 1 unmarked.
  transport->answer(0, R"({"batch": 0, "values": [1, 1]})");
  settle();
  EXPECT_EQ(markedRecords(), (std::set<std::int64_t>{2}));
  ASSERT_EQ(chats->participantCalls().size(), 1u);
  EXPECT_EQ(chats->participantCalls()[0][0].phoneNumber, "5551234567");

  // Nor by a single lookup: the own number added to another person is looked up, and refused.
  changeBook({abPerson(1, "Me", "Myself", {"(555) 000-0000"}), abPerson(2, "Al", "Bay", {"555-123-4567"}),
              abPerson(3, "Twin", "Me", {"555 000 0000"})});
  // Only the added person causes a request, the second in all, even though the number was already
  // in the first.
  ASSERT_EQ(transport->count(), 2u);
  transport->answer(1, R"({"batch": 1, "values": [1]})");
  settle();
  EXPECT_EQ(markedRecords(), (std::set<std::int64_t>{2}));
}

// Both spellings globalize to us#5551112222. The first lookup finds nobody, so the marks checked
// at the end can come only from the single lookup.
TEST_F(ContactLookupTest, ASingleLookupMarksEveryPersonWithTheNumberAndMakesTheirChats) {
  givenBook({abPerson(1, "Ann", "Lee", {"555-111-2222"}), abPerson(2, "Ann", "Work", {"+1 555 111 2222"})});
  makeManager();
  importNow(1);
  transport->answer(0, transport->answerFor(0, {}));
  settle();
  ASSERT_TRUE(markedRecords().empty());
  EXPECT_EQ(platform::Preferences::standard().boolForKey(AddressBookManager::kHasZuvoContactKey), false);

  // One new person leads to one request with one hash, yet its answer marks all three people who
  // share the number, and each gets a chat.
  changeBook({abPerson(1, "Ann", "Lee", {"555-111-2222"}), abPerson(2, "Ann", "Work", {"+1 555 111 2222"}),
              abPerson(3, "Ann", "Home", {"1 (555) 111-2222"})});
  ASSERT_EQ(transport->count(), 2u);
  EXPECT_EQ(transport->body(1)["batch"], 1);
  EXPECT_EQ(transport->body(1)["refresh"], 0);
  EXPECT_EQ(transport->hashes(1), (std::vector<std::string>{hashOf("us#5551112222")}));
  // Taken before the answer, so that the check below sees only what the single answer adds.
  const std::size_t finished = didFinishCount();
  transport->answer(1, R"({"batch": 1, "values": [1]})");
  settle();
  EXPECT_EQ(markedRecords(), (std::set<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(chats->participantCalls().size(), 3u);
  EXPECT_EQ(didFinishCount(), finished);  // a single answer posts nothing
  EXPECT_EQ(platform::Preferences::standard().boolForKey(AddressBookManager::kHasZuvoContactKey), true);
}

// Answers must be matched to the hashes that were sent, not to positions in the current book.
TEST_F(ContactLookupTest, ASyncBetweenRequestAndAnswerStillMarksTheRightPeople) {
  auto people = peopleWithNumbers(150, 10);
  givenBook(people);
  makeManager();
  importNow(1);
  ASSERT_EQ(transport->count(), 2u);
  const std::set<std::string> users = {transport->hashes(0)[5], transport->hashes(0)[60], transport->hashes(1)[10]};
  // Worked out before the book changes, while the stored people still match the requests.
  const std::set<std::int64_t> expected = recordsOf(users);

  // Numbers that sort before all others come and go: every position after them shifts.
  people.erase(people.begin() + 2);
  people.push_back(abPerson(500, "New", "Comer", {"5550000001"}));
  people.push_back(abPerson(501, "New", "Comer", {"5550000002"}));
  changeBook(people);
  // The two added numbers each cause a single lookup and the removed one causes none. These
  // requests stay unanswered.
  const std::size_t singles = transport->count() - 2;
  EXPECT_EQ(singles, 2u);

  transport->answer(1, transport->answerFor(1, users));
  transport->answer(0, transport->answerFor(0, users));
  settle();
  EXPECT_EQ(markedRecords(), expected);
}

// `what` also becomes the suffix of the test's name, so it must be unique and made of letters and
// digits only.
struct BadAnswer {
  const char* what;
  ContactLookupReply reply;       // to request 1 of two
  std::size_t markedFromRequest;  // how many of request 1's first numbers end marked
};

class ContactLookupFailureTest : public ContactLookupTest, public ::testing::WithParamInterface<BadAnswer> {};

// 120 numbers make requests of 100 and 20. Only request 1 is answered, so exactly one finish
// notification is due, and its marks must fall on people 101 to 120 in number order.
TEST_P(ContactLookupFailureTest, EndsWithTheNotificationAndNoWrongMark) {
  givenBook(peopleWithNumbers(120));
  makeManager();
  importNow(1);
  ASSERT_EQ(transport->count(), 2u);
  const auto hashes = transport->hashes(1);
  transport->reply(1, GetParam().reply);
  settle();
  EXPECT_EQ(didFinishCount(), 1u);
  // The expected marks are a prefix of request 1's hashes, so a new case must put its valid ones
  // at the front of "values".
  std::set<std::string> want(hashes.begin(), hashes.begin() + static_cast<long>(GetParam().markedFromRequest));
  EXPECT_EQ(markedRecords(), recordsOf(want));
  EXPECT_TRUE(chats->participantCalls().size() == GetParam().markedFromRequest);
}

// A status of 500 voids even a well-formed body. The echoed batch is not used: an answer to
// request 1 that says batch 0 still marks request 1's first number. In MoreValuesThanNumbers the
// closing ones lie past the 20 numbers asked about and are dropped. Garbage gives its length
// explicitly because its first byte is a NUL, which would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Answers, ContactLookupFailureTest,
    ::testing::Values(BadAnswer{"ServerError", {false, 500, R"({"batch": 1, "values": [1, 1]})"}, 0},
                      BadAnswer{"NotFound", {false, 404, ""}, 0}, BadAnswer{"TransportFailure", {true, 0, ""}, 0},
                      BadAnswer{"Garbage", {false, 200, std::string("\x00\xff{[", 4)}, 0},
                      BadAnswer{"JsonArray", {false, 200, "[1, 1, 1]"}, 0},
                      BadAnswer{
                          "ValuesNotNumbers", {false, 200, R"({"batch": 1, "values": ["1", true, [1], null]})"}, 0},
                      BadAnswer{"NoValues", {false, 200, R"({"batch": 1})"}, 0},
                      BadAnswer{"OneAsDouble", {false, 200, R"({"batch": 1, "values": [1.0, 2, 0.999]})"}, 1},
                      BadAnswer{"NegativeBatchEchoed", {false, 200, R"({"batch": -1, "values": [1, 1]})"}, 2},
                      BadAnswer{"OtherBatchEchoed", {false, 200, R"({"batch": 0, "values": [1]})"}, 1},
                      BadAnswer{"MoreValuesThanNumbers",
                                {false, 200,
                                 R"({"batch": 1, "values": [1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 1, 1, 1, 1, 1, 1]})"},
                                1}),
    [](const ::testing::TestParamInfo<BadAnswer>& info) { return std::string(info.param.what); });

// A failed single lookup posts one finish notification, whereas a successful one posts none.
TEST_F(ContactLookupTest, ASingleLookupThatFailsStillTellsTheScreens) {
  givenBook({abPerson(1, "Ann", "Lee", {"555-111-2222"})});
  makeManager();
  importNow(1);
  transport->answer(0, transport->answerFor(0, {}));
  settle();
  // The second number is added to a person already in the book, which is enough to start a single
  // lookup.
  changeBook({abPerson(1, "Ann", "Lee", {"555-111-2222", "555-111-3333"})});
  ASSERT_EQ(transport->count(), 2u);
  const std::size_t finished = didFinishCount();
  transport->answer(1, "busy", 503);
  settle();
  EXPECT_EQ(didFinishCount(), finished + 1);
  EXPECT_TRUE(markedRecords().empty());
}

// The flag gathers over the batches of one lookup: the empty answer to batch 2 must not undo what
// batch 1 found.
TEST_F(ContactLookupTest, TheFoundFlagEndsTrueWhenAnyAnswerFoundAUser) {
  givenBook(peopleWithNumbers(250));
  makeManager();
  importNow(1);
  auto& prefs = platform::Preferences::standard();
  EXPECT_EQ(prefs.boolForKey(AddressBookManager::kHasZuvoContactKey), false);
  transport->answer(0, transport->answerFor(0, {}));
  settle();
  EXPECT_EQ(prefs.boolForKey(AddressBookManager::kHasZuvoContactKey), false);
  transport->answer(1, transport->answerFor(1, {transport->hashes(1)[3]}));
  settle();
  EXPECT_EQ(prefs.boolForKey(AddressBookManager::kHasZuvoContactKey), true);
  transport->answer(2, transport->answerFor(2, {}));
  settle();
  EXPECT_EQ(prefs.boolForKey(AddressBookManager::kHasZuvoContactKey), true);
  // The next lookup of all numbers clears it first.
  manager->getZuvoContacts(false);
  // Checked without settling and before any answer, so the flag has to be cleared within the call
  // itself.
  EXPECT_EQ(prefs.boolForKey(AddressBookManager::kHasZuvoContactKey), false);
}

// The lookup's request is left unanswered, so the marks come from the call alone, and they are
// there as soon as it returns. Ann's two records share the number in different spellings, and the
// directory counts them as two contacts.
TEST_F(ContactLookupTest, MarkingANumberByHandMarksEveryPersonWithIt) {
  givenBook({abPerson(1, "Ann", "Lee", {"555-111-2222"}), abPerson(2, "Ann", "Work", {"+1 555 111 2222"}),
             abPerson(3, "Bo", "Li", {"555-999-0000"})});
  makeManager();
  importNow(1);
  manager->markNumberAsZuvo("us#5551112222");
  EXPECT_EQ(markedRecords(), (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(manager->directory().numberOfZuVoContacts(), 2u);
  EXPECT_EQ(platform::Preferences::standard().boolForKey(AddressBookManager::kHasZuvoContactKey), true);
}

}  // namespace
}  // namespace zuvo::testing
