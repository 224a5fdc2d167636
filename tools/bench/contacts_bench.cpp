// Contacts benchmarks: the full import of an address book of 10,000 people with two numbers each
// and a sync of it with 1% changed, each beside a bare SQLite insert of the same rows in one
// transaction; the lookup of all 20,000 numbers over HTTPS against the lookup stand-in; and the
// name lookup by stripped number on that store.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "contacts/AddressBookManager.h"
#include "contacts/CoordinatorContactsStore.h"
#include "contacts/HttpContactLookupTransport.h"
#include "contacts/PhoneContacts.h"
#include "contacts/PhoneForms.h"
#include "platform/addressbook/AddressBookSource.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/HttpClient.h"
#include "platform/runloop/RunLoop.h"
#include "services/LookupStandIn.h"

namespace {

using namespace zuvo;

constexpr int kPeople = 10000;

class BenchDir {
public:
  BenchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zuvo-contacts-bench-XXXXXX").string();
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Requests go nowhere: the benchmarks of the import and the sync measure the store work.
class DroppingTransport final : public ContactLookupTransport {
public:
  void post(std::string, Completion) override { ++sent; }
  std::atomic<int> sent{0};
};

std::string numberOf(int person, int which, int version = 0) {
  return "+1 555 " + std::to_string(1000000 + person * 2 + which + version * 100000);
}

std::vector<platform::AddressBookPerson> book(int changedEvery = 0, int version = 0) {
  std::vector<platform::AddressBookPerson> people;
  people.reserve(kPeople);
  for (int i = 0; i < kPeople; ++i) {
    platform::AddressBookPerson p;
    p.recordId = i + 1;
    p.firstName = "First" + std::to_string(i);
    p.lastName = "Last" + std::to_string(i);
    const bool changed = changedEvery > 0 && i % changedEvery == 0;
    for (int k = 0; k < 2; ++k)
      p.phoneNumbers.push_back({k, "mobile", numberOf(i, k, changed && k == 1 ? version : 0)});
    people.push_back(std::move(p));
  }
  return people;
}

// A home, an address book and a manager over a store of its own.
struct Contacts {
  BenchDir dir;
  platform::ScopedHome home{dir.path()};
  platform::ScopedLocale locale{"en_US", "UTC"};
  std::shared_ptr<platform::AddressBookSource> source = platform::AddressBookSource::createInMemory();
  std::shared_ptr<CoordinatorContactsStore> store;
  std::shared_ptr<DroppingTransport> dropping = std::make_shared<DroppingTransport>();
  platform::NotificationCenter center;
  std::shared_ptr<AddressBookManager> manager;

  explicit Contacts(std::shared_ptr<ContactLookupTransport> transport = nullptr) {
    platform::setMinLogLevel(platform::LogLevel::Warning);
    PhoneContacts::setMyCountryCode("us");
    PhoneContacts::setPhoneNumber("5550000000");
    source->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::Authorized);
    source->setPeople(book());
    store = CoordinatorContactsStore::open(home->documentsPath());
    AddressBookManager::Dependencies d;
    d.store = store;
    d.addressBook = source;
    d.lookupTransport = transport ? transport : dropping;
    d.notificationCenter = &center;
    manager = AddressBookManager::create(d);
    // A first import that runs no lookup of all numbers after it.
    platform::Preferences::standard().remove(AddressBookManager::kAddressBookGrantedKey);
    platform::RunLoop::main().runUntilIdle();
  }
  // The change callbacks the benchmarks queued on the main loop are never run: they would sync.
  ~Contacts() { manager->waitForBackgroundWork(30); }
};

void BM_FullImport(benchmark::State& state) {
  Contacts contacts;
  for (auto _ : state) contacts.manager->initAddressBook(1);
  state.SetItemsProcessed(state.iterations() * kPeople * 3);
}
BENCHMARK(BM_FullImport)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Sync1PercentChanged(benchmark::State& state) {
  Contacts contacts;
  contacts.manager->initAddressBook(1);
  int version = 1;
  for (auto _ : state) {
    state.PauseTiming();
    contacts.source->setPeople(book(100, version++));  // 100 people with one new number each
    state.ResumeTiming();
    contacts.manager->syncContacts();
  }
  state.counters["single_lookups"] = benchmark::Counter(contacts.dropping->sent, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Sync1PercentChanged)->Unit(benchmark::kMillisecond)->Iterations(5);

// The rows the import writes (names, group, the three forms), with prepared statements in one
// transaction: the floor for the two benchmarks above.
void BM_BareSqliteInsertOfTheSameRows(benchmark::State& state) {
  const auto people = book();
  OwnIdentity own{std::string("5550000000"), "us"};
  std::vector<std::array<PhoneForms, 2>> forms;
  for (const auto& p : people)
    forms.push_back({phoneFormsFor(p.phoneNumbers[0].value, own), phoneFormsFor(p.phoneNumbers[1].value, own)});
  for (auto _ : state) {
    state.PauseTiming();
    BenchDir dir;
    sqlite3* db = nullptr;
    sqlite3_open((dir.path() / "bare.sqlite").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE Person (Z_PK INTEGER PRIMARY KEY, record INTEGER, firstName TEXT, lastName TEXT,"
                 " fullName TEXT, groupName TEXT, isZuVOUser INTEGER);"
                 "CREATE TABLE Phone (Z_PK INTEGER PRIMARY KEY, fullNumber TEXT, strippedNumber TEXT,"
                 " globalizedNumber TEXT, globalizedNumberHash TEXT, isZuVONumber INTEGER, person INTEGER);"
                 "CREATE INDEX a ON Phone(strippedNumber); CREATE INDEX b ON Phone(globalizedNumber);"
                 "CREATE INDEX c ON Phone(globalizedNumberHash); CREATE INDEX d ON Phone(person);"
                 "CREATE INDEX e ON Person(record); CREATE INDEX f ON Person(isZuVOUser);",
                 nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_stmt* person = nullptr;
    sqlite3_stmt* phone = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Person VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &person, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Phone VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &phone, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kPeople; ++i) {
      const auto& p = people[static_cast<size_t>(i)];
      const std::string full = *p.firstName + " " + *p.lastName;
      sqlite3_bind_int64(person, 1, i + 1);
      sqlite3_bind_int64(person, 2, p.recordId);
      sqlite3_bind_text(person, 3, p.firstName->c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(person, 4, p.lastName->c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(person, 5, full.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(person, 6, "L", -1, SQLITE_STATIC);
      sqlite3_bind_int64(person, 7, 0);
      sqlite3_step(person);
      sqlite3_reset(person);
      for (int k = 0; k < 2; ++k) {
        const PhoneForms& f = forms[static_cast<size_t>(i)][static_cast<size_t>(k)];
        sqlite3_bind_int64(phone, 1, i * 2 + k + 1);
        sqlite3_bind_text(phone, 2, p.phoneNumbers[static_cast<size_t>(k)].value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(phone, 3, f.stripped.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(phone, 4, f.globalized.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(phone, 5, f.hash.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(phone, 6, 0);
        sqlite3_bind_int64(phone, 7, i + 1);
        sqlite3_step(phone);
        sqlite3_reset(phone);
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(person);
    sqlite3_finalize(phone);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPeople * 3);
}
BENCHMARK(BM_BareSqliteInsertOfTheSameRows)->Unit(benchmark::kMillisecond)->Iterations(5);

// All 20,000 numbers in 200 requests over HTTPS on loopback (at most four at once), until every
// answer has been applied.
void BM_LookupAllNumbersAgainstTheStandIn(benchmark::State& state) {
  BenchDir certs;
  services::LookupStandInOptions options;
  options.certificateDirectory = certs.path();
  for (int i = 0; i < kPeople; i += 10) options.registeredUsers.push_back("us#555" + std::to_string(1000000 + i * 2));
  services::LookupStandIn lookup(options);
  std::string error;
  if (!lookup.start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  platform::HttpClientOptions httpOptions;
  httpOptions.http.caFile = lookup.caFile().string();
  auto client = std::make_shared<platform::HttpClient>(httpOptions);
  const std::string host = "127.0.0.1:" + std::to_string(lookup.port());
  {
    Contacts contacts(std::make_shared<HttpContactLookupTransport>(client, [host] { return host; }));
    contacts.manager->initAddressBook(1);
    std::atomic<int> answered{0};
    auto token = contacts.center.addObserver(nullptr, kDidFinishContactUpdateNotification, nullptr,
                                             [&](const platform::Notification&) { ++answered; });
    platform::SystemClock realTime;
    for (auto _ : state) {
      answered = 0;
      contacts.manager->getZuvoContacts(false);
      for (int i = 0; i < 600000 && answered < 200; ++i) {
        if (platform::RunLoop::main().runUntilIdle() == 0) realTime.sleepFor(0.0001);
      }
      if (answered < 200) state.SkipWithError("not every answer arrived");
    }
    state.counters["service_users"] = static_cast<double>(contacts.manager->directory().numberOfZuVoContacts());
    contacts.center.removeObserver(token);
  }
  client.reset();
  lookup.stop();
}
BENCHMARK(BM_LookupAllNumbersAgainstTheStandIn)->Unit(benchmark::kMillisecond)->Iterations(3);

// lookupPhoneNumberAsFullName on the 10,000-person store, from the main thread.
void BM_LookupPhoneNumberAsFullName(benchmark::State& state) {
  Contacts contacts;
  contacts.manager->initAddressBook(1);
  const auto& directory = contacts.manager->directory();
  int i = 0;
  for (auto _ : state) {
    const std::string stripped = "555" + std::to_string(1000000 + (i++ % kPeople) * 2 + 1);
    auto name = directory.lookupPhoneNumberAsFullName(stripped);
    if (!name) state.SkipWithError("number not found");
    benchmark::DoNotOptimize(name);
  }
}
BENCHMARK(BM_LookupPhoneNumberAsFullName)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
