#include "platform/addressbook/AddressBookSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/addressbook/AddressBook.h"
#include "platform/addressbook/AddressBookDocument.h"
#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/TempDir.h"

namespace zuvo::platform {
namespace {

using zuvo::testing::TempDir;

// Each number's identifier is the length of the list before it is added, so they run 0, 1, 2 and
// so on.
AddressBookPerson person(std::int32_t id, std::string first, std::vector<std::string> numbers = {}) {
  AddressBookPerson p;
  p.recordId = id;
  p.firstName = std::move(first);
  for (auto& n : numbers) p.phoneNumbers.push_back({static_cast<int>(p.phoneNumbers.size()), "mobile", n});
  return p;
}

// Pumps the main loop until `done` holds (at most 2000 x 1 ms).
template <class Pred>
bool pumpUntil(Pred done) {
  SystemClock realTime;
  for (int i = 0; i < 2000; ++i) {
    RunLoop::main().runUntilIdle();
    if (done()) return true;
    // A real pause, so that other threads and the file system get time to act between two turns of
    // the loop.
    realTime.sleepFor(0.001);
  }
  // One last look, since another thread may have made the condition true during the final sleep.
  return done();
}

TEST(AddressBookSourceTest, HandlesShowTheBookUntilReverted) {
  auto source = AddressBookSource::createInMemory();
  source->setPeople({person(9, "Zed"), person(2, "Bea")});
  auto book = AddressBook::create(source);
  auto people = book->copyArrayOfAllPeople();
  ASSERT_EQ(people->size(), 2u);
  EXPECT_EQ((*people)[0].recordId, 2);  // sorted by record id
  EXPECT_EQ(book->personWithRecordId(9)->firstName, "Zed");
  EXPECT_FALSE(book->personWithRecordId(5));

  source->setPeople({person(2, "Bea")});
  EXPECT_EQ(book->personCount(), 2u);  // the handle's view until revert
  EXPECT_EQ(people->size(), 2u);       // a copy never changes
  book->revert();
  EXPECT_EQ(book->personCount(), 1u);
  // Looking people up, counting them and reverting don't count as copies; only
  // copyArrayOfAllPeople raised this.
  EXPECT_EQ(source->copyCount(), 1u);
  RunLoop::main().runUntilIdle();
}

TEST(AddressBookSourceTest, ChangeCallbacksRunOnTheMainLoopUntilTheHandleGoes) {
  auto source = AddressBookSource::createInMemory();
  auto book = AddressBook::create(source);
  int calls = 0;
  AddressBook* seen = nullptr;
  book->registerExternalChangeCallback([&](AddressBook& changed) {
    EXPECT_TRUE(RunLoop::isMainThread());
    seen = &changed;
    ++calls;
  });
  std::thread([&] { source->setPeople({person(1, "A")}); }).join();
  // The change was made on another thread that has already ended, but this thread hasn't turned
  // its loop yet, so the callback is still waiting.
  EXPECT_EQ(calls, 0);  // not inside the change
  ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
  EXPECT_EQ(seen, book.get());

  // The source outlives the handle, so the registration has to end with the handle: the next
  // change must not reach the lambda.
  book.reset();
  source->setPeople({person(1, "B")});
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(calls, 1);
}

TEST(AddressBookSourceTest, AccessIsAskedOnceAndAnsweredOnAnotherThread) {
  struct Case {
    bool answer;
    AddressBookAuthorizationStatus after;
  };
  for (const Case& c :
       {Case{true, AddressBookAuthorizationStatus::Authorized}, Case{false, AddressBookAuthorizationStatus::Denied}}) {
    auto source = AddressBookSource::createInMemory();
    source->setAccessAnswer(c.answer);
    EXPECT_EQ(AddressBook::authorizationStatus(source), AddressBookAuthorizationStatus::NotDetermined);
    std::atomic<int> answers{0};
    // Both flags start as the opposite of what is expected, so a callback that never sets them
    // can't pass.
    std::atomic<bool> granted{!c.answer}, onMain{true};
    auto book = AddressBook::create(source);
    book->requestAccess([&](bool g) {
      granted = g;
      onMain = RunLoop::isMainThread();
      // Raised last, so that once the main thread sees the new count, granted and onMain have been
      // written too.
      ++answers;
    });
    ASSERT_TRUE(pumpUntil([&] { return answers == 1; }));
    EXPECT_EQ(granted, c.answer);
    EXPECT_FALSE(onMain);
    EXPECT_EQ(source->authorizationStatus(), c.after);
    // The decision stands: a later answer changes nothing.
    source->setAccessAnswer(!c.answer);
    book->requestAccess([&](bool g) {
      granted = g;
      ++answers;
    });
    ASSERT_TRUE(pumpUntil([&] { return answers == 2; }));
    EXPECT_EQ(granted, c.answer);
    // A request is counted even when the decision was already made.
    EXPECT_EQ(source->accessRequestCount(), 2u);
  }
}

TEST(AddressBookSourceTest, HeldCopiesWaitUntilReleased) {
  auto source = AddressBookSource::createInMemory();
  source->setPeople({person(1, "A")});
  source->holdCopies();
  std::atomic<bool> copied{false};
  std::thread copier([&] {
    auto book = AddressBook::create(source);
    book->copyArrayOfAllPeople();
    copied = true;
  });
  // Waits for one copy to be held, so the next check looks at a thread known to be stuck in its
  // copy and not at one that is slow to start.
  ASSERT_TRUE(source->waitForHeldCopies(1, 5.0));
  EXPECT_FALSE(copied);
  source->releaseCopies();
  copier.join();
  EXPECT_TRUE(copied);
  EXPECT_EQ(source->copyCount(), 1u);
  RunLoop::main().runUntilIdle();
}

class AddressBookFileTest : public ::testing::Test {
protected:
  std::filesystem::path file() const { return dir / "addressbook.json"; }
  TempDir dir;
};

TEST_F(AddressBookFileTest, TheFileIsReadAndABrokenOneChangesNothing) {
  TempDir::writeFile(file(), R"({"authorization": "authorized", "people": [{"id": 4, "firstName": "Kim"}]})");
  auto source = AddressBookSource::createForFile(file());
  EXPECT_EQ(source->authorizationStatus(), AddressBookAuthorizationStatus::Authorized);
  ASSERT_EQ(source->snapshot()->size(), 1u);

  TempDir::writeFile(file(), "{ not json");
  // A failed reload keeps the last good people, so Kim is still there.
  EXPECT_FALSE(source->reload());
  EXPECT_EQ(source->snapshot()->size(), 1u);
  EXPECT_EQ(TempDir::readFile(file()), "{ not json");  // never overwritten

  std::filesystem::remove(file());
  // A missing file counts as an empty book, unlike one that can't be parsed, so this reload
  // succeeds and clears the people.
  EXPECT_TRUE(source->reload());
  EXPECT_TRUE(source->snapshot()->empty());
  RunLoop::main().runUntilIdle();
}

TEST_F(AddressBookFileTest, ChangesOfTheFileAreNoticedAndTold) {
  auto source = AddressBookSource::createForFile(file());
  // Watching starts before the book file exists, so the first write below has to be noticed as a
  // new file.
  ASSERT_TRUE(source->startWatching(RunLoop::main()));
  auto book = AddressBook::create(source);
  int calls = 0;
  book->registerExternalChangeCallback([&](AddressBook& b) {
    // Reverting before the count goes up means personCount is already current when the test sees
    // the new count.
    b.revert();
    ++calls;
  });
  // Written in place, then replaced by a rename, then removed.
  TempDir::writeFile(file(), R"([{"id": 1, "firstName": "One"}])");
  ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
  EXPECT_EQ(book->personCount(), 1u);

  TempDir::writeFile(dir / "tmp.json", R"([{"id": 1, "firstName": "One"}, {"id": 2, "firstName": "Two"}])");
  // After the rename the path names a different file from the one written before, and the watch
  // has to follow the path.
  std::filesystem::rename(dir / "tmp.json", file());
  ASSERT_TRUE(pumpUntil([&] { return calls == 2; }));
  EXPECT_EQ(book->personCount(), 2u);

  // Another file of the folder, and a rewrite with the same people, tell nothing.
  TempDir::writeFile(dir / "other.json", "[]");
  TempDir::writeFile(file(), R"([{"id": 1, "firstName": "One"}, {"id": 2, "firstName": "Two"}])");
  std::filesystem::remove(file());
  // Just the removal may raise the count, from 2 to 3; the two writes before it must add nothing.
  ASSERT_TRUE(pumpUntil([&] { return calls == 3; }));
  EXPECT_EQ(book->personCount(), 0u);
  source->stopWatching();
}

// A phone's export edited and written again: the person whose card changed keeps one entry (and
// its record id) and takes the edit; people written into the book by hand are never taken for it.
TEST_F(AddressBookFileTest, AnEditedCardWithoutAUidUpdatesItsPersonInPlace) {
  TempDir::writeFile(file(), R"([{"id": 4, "firstName": "Ann", "lastName": "Lee",
                                  "phones": [{"label": "home", "value": "555 9999"}]}])");
  auto source = AddressBookSource::createForFile(file());
  const std::string card = "BEGIN:VCARD\nN:Lee;Ann\nTEL;TYPE=CELL:555 1000\nEND:VCARD\n";
  const std::string other = "BEGIN:VCARD\nN:Ray;Bo\nTEL:555 3000\nEND:VCARD\n";
  ASSERT_EQ(source->importVCard(card + other), 2u);
  ASSERT_EQ(source->snapshot()->size(), 3u);
  const std::int32_t imported = (*source->snapshot())[1].recordId;

  struct Step {
    const char* what;
    std::string text;
    std::vector<std::string> annNumbers;  // of the imported Ann, in order
  };
  const Step steps[] = {
      {"the number edited", "BEGIN:VCARD\nN:Lee;Ann\nTEL;TYPE=CELL:555 2000\nEND:VCARD\n" + other, {"555 2000"}},
      {"a number added",
       "BEGIN:VCARD\nN:Lee;Ann\nTEL;TYPE=CELL:555 2000\nTEL:555 2001\nEND:VCARD\n" + other,
       {"555 2000", "555 2001"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(source->importVCard(step.text), 0u);
    auto people = source->snapshot();
    ASSERT_EQ(people->size(), 3u) << "no one is added a second time";
    const auto& byHand = (*people)[0];
    EXPECT_EQ(byHand.recordId, 4);
    ASSERT_EQ(byHand.phoneNumbers.size(), 1u);
    EXPECT_EQ(byHand.phoneNumbers[0].value, "555 9999");
    const auto& ann = (*people)[1];
    EXPECT_EQ(ann.recordId, imported);
    std::vector<std::string> numbers;
    for (const auto& n : ann.phoneNumbers) numbers.push_back(n.value);
    EXPECT_EQ(numbers, step.annNumbers);
    EXPECT_EQ((*people)[2].lastName, "Ray");
  }
  // Read again from the file, the edit stays matched to its person.
  auto again = AddressBookSource::createForFile(file());
  EXPECT_EQ(again->importVCard("BEGIN:VCARD\nN:Lee;Ann\nTEL:555 4000\nEND:VCARD\n" + other), 0u);
  EXPECT_EQ(again->snapshot()->size(), 3u);
  RunLoop::main().runUntilIdle();
}

// A book an earlier client imported a file into, before people kept the digest of their card: the
// file read again gives them their digests, so that a later edit of a card updates its person.
TEST_F(AddressBookFileTest, PeopleImportedBeforeCardDigestsAreFoundWhenTheirCardIsEdited) {
  const std::string ann = "BEGIN:VCARD\nN:Lee;Ann\nTEL;TYPE=CELL:555 1000\nEND:VCARD\n";
  const std::string bo = "BEGIN:VCARD\nN:Ray;Bo\nTEL:555 3000\nEND:VCARD\n";
  const std::string vcf = ann + bo;
  TempDir::writeFile(file(), R"({"people": [
      {"id": 1, "firstName": "Ann", "lastName": "Lee", "phones": [{"label": "mobile", "value": "555 1000"}]},
      {"id": 2, "firstName": "Bo", "lastName": "Ray", "phones": [{"label": "other", "value": "555 3000"}]}],
    "importedVCards": [")" + hexString(md5Digest(vcf), false) +
                                 R"("]})");
  auto source = AddressBookSource::createForFile(file());
  EXPECT_EQ(source->importVCard(vcf), 0u) << "the same file adds nobody";
  auto onDisk = AddressBookDocument::parse(TempDir::readFile(file()));
  ASSERT_TRUE(onDisk);
  ASSERT_EQ(onDisk->people.size(), 2u);
  EXPECT_TRUE(onDisk->people[0].vcardDigest && onDisk->people[1].vcardDigest);

  EXPECT_EQ(source->importVCard("BEGIN:VCARD\nN:Lee;Ann\nTEL;TYPE=CELL:555 2000\nEND:VCARD\n" + bo), 0u);
  auto people = source->snapshot();
  ASSERT_EQ(people->size(), 2u) << "Ann is not added a second time";
  EXPECT_EQ((*people)[0].recordId, 1);
  ASSERT_EQ((*people)[0].phoneNumbers.size(), 1u);
  EXPECT_EQ((*people)[0].phoneNumbers[0].value, "555 2000");
  RunLoop::main().runUntilIdle();
}

TEST_F(AddressBookFileTest, AVCardIsImportedOnceWithFreshIds) {
  TempDir::writeFile(file(), R"([{"id": 10, "firstName": "Old"}])");
  auto source = AddressBookSource::createForFile(file());
  const std::string vcf = "BEGIN:VCARD\nN:New;Nia\nTEL:555 1000\nEND:VCARD\nBEGIN:VCARD\nFN:Solo\nEND:VCARD\n";
  EXPECT_EQ(source->importVCard(vcf), 2u);
  EXPECT_EQ(source->importVCard(vcf), 0u);
  auto people = source->snapshot();
  ASSERT_EQ(people->size(), 3u);
  EXPECT_EQ((*people)[1].recordId, 11);
  EXPECT_EQ((*people)[1].lastName, "New");
  EXPECT_EQ((*people)[2].firstName, "Solo");
  auto onDisk = AddressBookDocument::parse(TempDir::readFile(file()));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->people, *people);

  // The file changed (a card added, one edited without a UID): only what is new comes in, and the
  // people imported before are not added again.
  const std::string changed =
      "BEGIN:VCARD\nN:New;Nia\nTEL:555 1000\nEND:VCARD\n"  // the same card again
      "BEGIN:VCARD\nFN:Solo\nEND:VCARD\n"                  // the same again
      "BEGIN:VCARD\nFN:Solo\nTEL:555 2000\nEND:VCARD\n"    // same name, other numbers: someone new
      "BEGIN:VCARD\nUID:card-7\nFN:Uma\nEND:VCARD\n";
  EXPECT_EQ(source->importVCard(changed), 2u);
  // Cards with a UID are matched by it alone: a renamed card is the same person (who takes the new
  // name), a new UID is new.
  EXPECT_EQ(source->importVCard(changed + "BEGIN:VCARD\nUID:card-7\nFN:Uma Renamed\nEND:VCARD\n"
                                          "BEGIN:VCARD\nUID:card-8\nFN:Uma\nEND:VCARD\n"),
            1u);
  people = source->snapshot();
  std::vector<std::string> firstNames;
  for (const auto& p : *people) firstNames.push_back(p.firstName.value_or(""));
  EXPECT_EQ(firstNames, (std::vector<std::string>{"Old", "Nia", "Solo", "Solo", "Uma Renamed", "Uma"}));
  EXPECT_EQ((*people)[4].uid, "card-7");
  EXPECT_EQ((*people)[5].uid, "card-8");
  onDisk = AddressBookDocument::parse(TempDir::readFile(file()));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->people, *people);  // the UIDs are kept in the file for the next change

  // A broken book file is never overwritten by an import.
  TempDir::writeFile(file(), "[");
  EXPECT_FALSE(source->importVCard("BEGIN:VCARD\nFN:X\nEND:VCARD\n"));
  EXPECT_EQ(TempDir::readFile(file()), "[");
  RunLoop::main().runUntilIdle();
}

}  // namespace
}  // namespace zuvo::platform
