// Contacts benchmarks, each timed on its own: the full import of an address book of 10,000 people
// with two numbers each into an empty store, the same import over the full store, each as a ratio
// to a bare SQLite insert of the same rows in one transaction, and a sync with 1% changed (beside
// a bare SQLite read of the rows it compares); the lookup of all 20,000 numbers over HTTPS against
// the lookup stand-in; and the name lookup by stripped number on that store.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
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
    // The change notice of setPeople runs now, before the manager listens: no sync overlaps the
    // work a benchmark times.
    platform::RunLoop::main().runUntilIdle();
    manager = AddressBookManager::create(d);
    // A first import that runs no lookup of all numbers after it.
    platform::Preferences::standard().remove(AddressBookManager::kAddressBookGrantedKey);
    platform::RunLoop::main().runUntilIdle();
  }
  // The change callbacks the benchmarks queued on the main loop are never run: they would sync.
  ~Contacts() { manager->waitForBackgroundWork(30); }
};

// The rows the import writes (names, group, the three forms), with prepared statements in one
// transaction into a new file: the floor for the import. Returns the seconds it took.
double bareSqliteInsertSeconds(const std::vector<platform::AddressBookPerson>& people) {
  OwnIdentity own{std::string("5550000000"), "us"};
  std::vector<std::array<PhoneForms, 2>> forms;
  forms.reserve(people.size());
  for (const auto& p : people)
    forms.push_back({phoneFormsFor(p.phoneNumbers[0].value, own), phoneFormsFor(p.phoneNumbers[1].value, own)});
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
  platform::SystemClock clock;
  const double start = clock.monotonic();
  sqlite3_stmt* person = nullptr;
  sqlite3_stmt* phone = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Person VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &person, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO Phone VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &phone, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (size_t i = 0; i < people.size(); ++i) {
    const auto& p = people[i];
    const std::string full = *p.firstName + " " + *p.lastName;
    sqlite3_bind_int64(person, 1, static_cast<sqlite3_int64>(i + 1));
    sqlite3_bind_int64(person, 2, p.recordId);
    sqlite3_bind_text(person, 3, p.firstName->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(person, 4, p.lastName->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(person, 5, full.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(person, 6, "L", -1, SQLITE_STATIC);
    sqlite3_bind_int64(person, 7, 0);
    sqlite3_step(person);
    sqlite3_reset(person);
    for (size_t k = 0; k < 2; ++k) {
      const PhoneForms& f = forms[i][k];
      sqlite3_bind_int64(phone, 1, static_cast<sqlite3_int64>(i * 2 + k + 1));
      sqlite3_bind_text(phone, 2, p.phoneNumbers[k].value.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(phone, 3, f.stripped.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(phone, 4, f.globalized.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(phone, 5, f.hash.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(phone, 6, 0);
      sqlite3_bind_int64(phone, 7, static_cast<sqlite3_int64>(i + 1));
      sqlite3_step(phone);
      sqlite3_reset(phone);
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(person);
  sqlite3_finalize(phone);
  const double seconds = clock.monotonic() - start;
  sqlite3_close(db);
  return seconds;
}

// Each repetition's figure: the timed work, and its ratio to a bare insert timed in the same
// iteration ("x_bare"), so that a machine that slows down between runs moves both alike.
// Aggregates give min / median / max over the repetitions.
double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

template <class Benchmark>
Benchmark* withRepetitions(Benchmark* b, int repetitions = 5) {
  return b->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(repetitions)
      ->ComputeStatistics("min", minOf)
      ->ComputeStatistics("max", maxOf);
}

// The import of the whole address book into an empty store.
void BM_ImportIntoEmptyStore(benchmark::State& state) {
  const auto people = book();
  for (auto _ : state) {
    const double bare = bareSqliteInsertSeconds(people);
    Contacts contacts;
    platform::SystemClock clock;
    const double start = clock.monotonic();
    contacts.manager->initAddressBook(1);
    const double seconds = clock.monotonic() - start;
    state.SetIterationTime(seconds);
    state.counters["x_bare"] = seconds / bare;
  }
}
BENCHMARK(BM_ImportIntoEmptyStore)->Apply([](benchmark::internal::Benchmark* b) { withRepetitions(b); });

// The same import again over the store it filled: every row deleted and written anew.
void BM_ReImportOverFullStore(benchmark::State& state) {
  const auto people = book();
  for (auto _ : state) {
    Contacts contacts;
    contacts.manager->initAddressBook(1);
    const double bare = bareSqliteInsertSeconds(people);
    platform::SystemClock clock;
    const double start = clock.monotonic();
    contacts.manager->initAddressBook(1);
    const double seconds = clock.monotonic() - start;
    state.SetIterationTime(seconds);
    state.counters["x_bare"] = seconds / bare;
  }
}
BENCHMARK(BM_ReImportOverFullStore)->Apply([](benchmark::internal::Benchmark* b) { withRepetitions(b); });

// The rows any sync must compare, read with bare SQLite from the store file (the people in record
// order, every number with its person), on a connection that read them once before: the floor
// under the sync's reading. Returns the seconds the second read took.
double bareSqliteReadSeconds(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return 0;
  }
  sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  const char* queries[] = {"SELECT \"Z_PK\", \"person\", \"fullNumber\" FROM \"Phone\" ORDER BY \"Z_PK\"",
                           "SELECT \"Z_PK\", \"record\", \"firstName\", \"lastName\", \"fullName\", \"groupName\","
                           " \"isZuVOUser\" FROM \"Person\" ORDER BY \"record\", \"Z_PK\""};
  platform::SystemClock clock;
  double seconds = 0;
  std::size_t bytes = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const double start = clock.monotonic();
    for (const char* sql : queries) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c)
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      sqlite3_finalize(st);
    }
    seconds = clock.monotonic() - start;
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_close(db);
  return seconds;
}

// A sync after 100 of the 10,000 people got one new number each (the old one is gone), the CPU
// time of the thread that ran it ("cpu_ms": near the time taken, the sync waited for nothing), and
// the bare read of the rows it compares ("bare_read_ms"). A sync is short beside the import before
// it, so it is repeated more often: single ones vary with the machine's load.
void BM_Sync1PercentChanged(benchmark::State& state) {
  for (auto _ : state) {
    Contacts contacts;
    contacts.manager->initAddressBook(1);
    contacts.source->setPeople(book(100, 1));
    platform::SystemClock clock;
    timespec cpuStart{}, cpuEnd{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    const double start = clock.monotonic();
    contacts.manager->syncContacts();
    const double seconds = clock.monotonic() - start;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
    state.SetIterationTime(seconds);
    state.counters["cpu_ms"] =
        1e3 * static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) + 1e-6 * static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec);
    state.counters["single_lookups"] = contacts.dropping->sent.load();
    state.counters["bare_read_ms"] = 1000 * bareSqliteReadSeconds(contacts.home->documentsPath() / "ZuVO.sqlite");
  }
}
BENCHMARK(BM_Sync1PercentChanged)->Apply([](benchmark::internal::Benchmark* b) { withRepetitions(b, 15); });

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
