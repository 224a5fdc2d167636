#pragma once
// A contacts manager over a store in a temporary home, an in-memory address book, a lookup
// transport the test answers by hand and a recording chat registry.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contacts/AddressBookManager.h"
#include "contacts/ContactsModel.h"
#include "contacts/CoordinatorContactsStore.h"
#include "contacts/PhoneContacts.h"
#include "contacts/RecordingContactsChats.h"
#include "platform/addressbook/AddressBookSource.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {

// Records every request; the test answers each when it likes, in any order.
class FakeLookupTransport final : public ContactLookupTransport {
public:
  struct Sent {
    nlohmann::json body;
    Completion done;
    bool answered = false;
  };

  void post(std::string body, Completion done) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({nlohmann::json::parse(body), std::move(done), false});
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return sent_.size();
  }
  nlohmann::json body(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return sent_.at(i).body;
  }
  std::vector<std::string> hashes(std::size_t i) const { return body(i)["values"].get<std::vector<std::string>>(); }

  // Runs the request's completion as the HTTP client would (the test runs on the main thread).
  void reply(std::size_t i, ContactLookupReply r) {
    Completion done;
    {
      std::lock_guard lock(mutex_);
      auto& s = sent_.at(i);
      EXPECT_FALSE(s.answered) << "request " << i << " answered twice";
      s.answered = true;
      done = s.done;
    }
    done(r);
  }
  void answer(std::size_t i, const std::string& body, int status = 200) { reply(i, {false, status, body}); }
  void fail(std::size_t i) { reply(i, {true, 0, {}}); }
  // The answer a service knowing `users` (hashes) gives to request i.
  std::string answerFor(std::size_t i, const std::set<std::string>& users) const {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& h : hashes(i)) values.push_back(users.count(h) ? 1 : 0);
    return nlohmann::json{{"batch", body(i)["batch"]}, {"values", values}}.dump();
  }

private:
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
};

inline platform::AddressBookPerson abPerson(std::int32_t id, std::optional<std::string> first,
                                            std::optional<std::string> last, std::vector<std::string> numbers = {}) {
  platform::AddressBookPerson p;
  p.recordId = id;
  p.firstName = std::move(first);
  p.lastName = std::move(last);
  for (auto& n : numbers) p.phoneNumbers.push_back({static_cast<int>(p.phoneNumbers.size()), "mobile", n});
  return p;
}

// The stored state of one Person, read on the test's thread.
struct StoredPerson {
  std::int64_t record = 0;
  std::optional<std::string> firstName, lastName, fullName, groupName;
  std::int64_t isZuVOUser = -1;
  struct Number {
    std::string fullNumber, stripped, globalized, hash;
    std::int64_t isZuVONumber = -1;
  };
  std::vector<Number> phones;
};

class ContactsFixture : public ::testing::Test {
public:
  static constexpr const char* kOwnNumber = "5550000000";

  void SetUp() override {
    PhoneContacts::setMyCountryCode("us");
    PhoneContacts::setPhoneNumber(kOwnNumber);
    book->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::Authorized);
    store = CoordinatorContactsStore::open(home->documentsPath());
    ASSERT_TRUE(store);
  }

  void TearDown() override {
    if (manager) settle();
    manager.reset();
    platform::RunLoop::main().runUntilIdle();
  }

  AddressBookManager::Dependencies dependencies() {
    AddressBookManager::Dependencies d;
    d.store = store;
    d.addressBook = book;
    d.lookupTransport = transport;
    d.chats = chats;
    d.notificationCenter = &center;
    return d;
  }

  AddressBookManager& makeManager() {
    manager = AddressBookManager::create(dependencies());
    platform::RunLoop::main().runUntilIdle();
    return *manager;
  }

  // Waits for the manager's threads and runs what they left for the main loop.
  void settle() {
    for (int round = 0; round < 50; ++round) {
      ASSERT_TRUE(manager->waitForBackgroundWork(20.0));
      if (platform::RunLoop::main().runUntilIdle() == 0 && manager->waitForBackgroundWork(0)) return;
    }
    ADD_FAILURE() << "the contacts work did not settle";
  }

  // Runs the main loop until `done` holds, at most `polls` x 1 ms (work of threads the manager does
  // not own, such as the address book's answer to an access request, or a real HTTPS exchange).
  template <class Pred>
  bool pumpUntil(Pred done, int polls = 2000) {
    platform::SystemClock realTime;
    for (int i = 0; i < polls; ++i) {
      platform::RunLoop::main().runUntilIdle();
      if (done()) return true;
      realTime.sleepFor(0.001);
    }
    return done();
  }

  // The address book before any manager exists (no change callback sees it).
  void givenBook(std::vector<platform::AddressBookPerson> people) {
    book->setPeople(std::move(people));
    platform::RunLoop::main().runUntilIdle();
  }
  // A change of the address book while the manager runs: its change callback syncs.
  void changeBook(std::vector<platform::AddressBookPerson> people) {
    book->setPeople(std::move(people));
    settle();
  }

  // Runs the first import (flag 1) on this thread and answers nothing.
  void importNow(int flag = 1) {
    manager->initAddressBook(flag);
    settle();
  }

  std::vector<StoredPerson> stored() {
    using namespace contacts_model;
    auto ctx = store->newBackgroundContext();
    platform::FetchRequest request{std::string(kPerson)};
    request.sortDescriptors = {{std::string(kRecord), true}};
    std::vector<StoredPerson> out;
    for (const auto& p : ctx->fetch(request)) {
      StoredPerson s;
      s.record = p->integer(kRecord).value_or(-1);
      s.firstName = p->text(kFirstName);
      s.lastName = p->text(kLastName);
      s.fullName = p->text(kFullName);
      s.groupName = p->text(kGroupName);
      s.isZuVOUser = p->integer(kIsZuVOUser).value_or(-1);
      for (const auto& ph : p->toMany(kPhoneRelationship)) {
        s.phones.push_back({ph->text(kFullNumber).value_or(""), ph->text(kStrippedNumber).value_or(""),
                            ph->text(kGlobalizedNumber).value_or(""), ph->text(kGlobalizedNumberHash).value_or(""),
                            ph->integer(kIsZuVONumber).value_or(-1)});
      }
      out.push_back(std::move(s));
    }
    return out;
  }

  std::size_t phoneCount() {
    auto ctx = store->newBackgroundContext();
    return static_cast<std::size_t>(ctx->count(platform::FetchRequest{std::string(contacts_model::kPhone)}));
  }

  static std::set<std::int64_t> markedRecordsFor(const std::vector<StoredPerson>& people) {
    std::set<std::int64_t> out;
    for (const auto& p : people)
      if (p.isZuVOUser == 1) out.insert(p.record);
    return out;
  }
  std::set<std::int64_t> markedRecords() { return markedRecordsFor(stored()); }

  std::size_t didFinishCount() const { return recorder.count(kDidFinishContactUpdateNotification); }

  platform::ScopedLocale locale{"en_US", "UTC"};
  TempDir dir;
  platform::ScopedHome home{dir.path()};
  std::shared_ptr<platform::AddressBookSource> book = platform::AddressBookSource::createInMemory();
  std::shared_ptr<CoordinatorContactsStore> store;
  std::shared_ptr<FakeLookupTransport> transport = std::make_shared<FakeLookupTransport>();
  std::shared_ptr<RecordingContactsChats> chats = std::make_shared<RecordingContactsChats>();
  platform::NotificationCenter center;
  platform::NotificationRecorder recorder{{std::string(kDidFinishContactUpdateNotification)}, center};
  std::shared_ptr<AddressBookManager> manager;
};

}  // namespace zuvo::testing
