// Object-store benchmarks: writing a contacts-sized book through a context against bare SQLite
// inserts of the same rows, and the per-call cost of the lookups the contacts code makes.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "contacts/ContactsModel.h"
#include "platform/base/Log.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace {

using namespace zuvo;
using namespace zuvo::contacts_model;
using platform::Value;

// A directory of its own for each object, removed with everything in it when the object goes.
// Whatever has the store open must be closed first.
class BenchDir {
public:
  BenchDir() {
    // mkdtemp replaces the six X characters in place with a unique ending and creates the
    // directory, which is why it needs the string's writable data.
    std::string templ = (std::filesystem::temp_directory_path() / "zuvo-bench-XXXXXX").string();
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path store() const { return path_ / "ZuVO.sqlite"; }

private:
  std::filesystem::path path_;
};

// Gives each person two neighbouring numbers, unique as long as which is 0 or 1. Person 0 has
// 5551000000 and 5551000001, and the second number of person 9999 is 5551019999.
std::string number(int person, int which) { return "555" + std::to_string(1000000 + person * 2 + which); }

// People with two numbers each, saved in one context.
void fillBook(platform::ObjectContext& ctx, int people) {
  // Creates three objects per person, one Person and two Phones, and leaves saving to the caller.
  // BM_BareSqliteInsert writes the same values, so a change here has to be made there too.
  for (int i = 0; i < people; ++i) {
    auto p = ctx.insertObject(kPerson);
    p->setValue(kRecord, Value(i + 1));
    p->setValue(kFirstName, Value("First" + std::to_string(i)));
    p->setValue(kLastName, Value("Last" + std::to_string(i)));
    p->setValue(kFullName, Value("First" + std::to_string(i) + " Last" + std::to_string(i)));
    p->setValue(kGroupName, Value("L"));
    p->setValue(kIsZuVOUser, Value(0));
    for (int k = 0; k < 2; ++k) {
      auto ph = ctx.insertObject(kPhone);
      const std::string n = number(i, k);
      ph->setValue(kFullNumber, Value(n));
      ph->setValue(kStrippedNumber, Value(n));
      ph->setValue(kGlobalizedNumber, Value("us#" + n));
      // All phones share this placeholder of 32 letters, so it cannot tell one number from
      // another.
      ph->setValue(kGlobalizedNumberHash, Value(std::string(32, 'a')));
      ph->setValue(kIsZuVONumber, Value(0));
      // The link is set from the phone's side, and BM_LookupNameByStrippedNumber follows it to get
      // from a number to its person.
      ph->setToOne(kPersonRelationship, p);
    }
  }
}

void BM_StoreImportBook(benchmark::State& state) {
  platform::setMinLogLevel(platform::LogLevel::Warning);
  const int people = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // A new directory for each iteration means that every import starts with an empty store.
    BenchDir dir;
    auto coordinator = platform::PersistentStoreCoordinator::open(contactsObjectModel(), dir.store());
    auto ctx = platform::ObjectContext::create(coordinator);
    state.ResumeTiming();
    // Both filling the context and saving it are timed, so the result covers creating the objects
    // as well as writing them.
    fillBook(*ctx, people);
    if (!ctx->save()) state.SkipWithError("save failed");
    state.PauseTiming();
    // The context is released before the coordinator it was created on, and both before the
    // directory is deleted at the end of the iteration.
    ctx.reset();
    coordinator.reset();
    state.ResumeTiming();
  }
  // Counts rows, not people: 10,000 people make 30,000 items per iteration.
  state.SetItemsProcessed(state.iterations() * people * 3);
}
BENCHMARK(BM_StoreImportBook)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same rows written with prepared statements in one transaction: the floor for the above.
void BM_BareSqliteInsert(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    BenchDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(dir.store().c_str(), &db);
    // The tables and their six indexes exist before the clock starts, but the inserts then have to
    // keep the indexes up to date, and that work is timed.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE Person (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, record INTEGER, firstName TEXT,"
                 " lastName TEXT, fullName TEXT, groupName TEXT, isZuVOUser INTEGER);"
                 "CREATE TABLE Phone (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, fullNumber TEXT, strippedNumber TEXT,"
                 " globalizedNumber TEXT, globalizedNumberHash TEXT, isZuVONumber INTEGER, person INTEGER);"
                 "CREATE INDEX a ON Phone(strippedNumber); CREATE INDEX b ON Phone(globalizedNumber);"
                 "CREATE INDEX c ON Phone(globalizedNumberHash); CREATE INDEX d ON Phone(person);"
                 "CREATE INDEX e ON Person(record); CREATE INDEX f ON Person(isZuVOUser);",
                 nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_stmt* person = nullptr;
    sqlite3_stmt* phone = nullptr;
    // No columns are named, so the parameters follow the order in CREATE TABLE, with the primary
    // key first. Adding or moving a column means changing the bind calls as well.
    sqlite3_prepare_v2(db, "INSERT INTO Person VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &person, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Phone VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &phone, nullptr);
    // Without an explicit transaction, SQLite would commit each of the 30,000 inserts separately,
    // and the commits would dominate the time.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < people; ++i) {
      const std::string first = "First" + std::to_string(i), last = "Last" + std::to_string(i);
      const std::string full = first + " " + last;
      sqlite3_bind_int64(person, 1, i + 1);
      sqlite3_bind_int64(person, 2, i + 1);
      // SQLITE_TRANSIENT makes SQLite copy the text, so the statement doesn't depend on how long
      // the string lives. The literal bound below with SQLITE_STATIC lasts for the whole program
      // and needs no copy.
      sqlite3_bind_text(person, 3, first.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(person, 4, last.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(person, 5, full.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(person, 6, "L", -1, SQLITE_STATIC);
      sqlite3_bind_int64(person, 7, 0);
      sqlite3_step(person);
      // A statement that has been stepped must be reset before new values can be bound to it for
      // the next row.
      sqlite3_reset(person);
      for (int k = 0; k < 2; ++k) {
        const std::string n = number(i, k), g = "us#" + n, h(32, 'a');
        // Numbers the phones from 1 without gaps: person 3 with k = 1 gets 8, and the last phone
        // of 10,000 people gets 20,000.
        sqlite3_bind_int64(phone, 1, i * 2 + k + 1);
        sqlite3_bind_text(phone, 2, n.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(phone, 3, n.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(phone, 4, g.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(phone, 5, h.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(phone, 6, 0);
        // Refers to the person's primary key, which was bound as i + 1 above.
        sqlite3_bind_int64(phone, 7, i + 1);
        sqlite3_step(phone);
        sqlite3_reset(phone);
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Statements are finalized before the database is closed, because sqlite3_close refuses to
    // close while prepared statements remain.
    sqlite3_finalize(person);
    sqlite3_finalize(phone);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * people * 3);
}
BENCHMARK(BM_BareSqliteInsert)->Arg(10000)->Unit(benchmark::kMillisecond);

// A saved book of 10,000 people, shared by the lookup benchmarks.
struct SavedBook {
  // Declared before the coordinator so that it is destroyed after it: members go in reverse order,
  // and the store is let go before its directory is removed.
  BenchDir dir;
  std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
  SavedBook() {
    platform::setMinLogLevel(platform::LogLevel::Warning);
    coordinator = platform::PersistentStoreCoordinator::open(contactsObjectModel(), dir.store());
    auto ctx = platform::ObjectContext::create(coordinator);
    fillBook(*ctx, 10000);
    ctx->save();
  }
  static SavedBook& get() {
    // Built on the first call and kept until the process ends. The lookup benchmarks call get()
    // before their timed loops, so filling the book isn't part of their times.
    static SavedBook book;
    return book;
  }
};

// Name by stripped number: one Phone with limit 1, then its person's names.
void BM_LookupNameByStrippedNumber(benchmark::State& state) {
  auto ctx = platform::ObjectContext::create(SavedBook::get().coordinator);
  int i = 0;
  for (auto _ : state) {
    // Walks through all 10,000 people and starts over, asking for each one's second number:
    // 5551000001 first, then 5551000003.
    platform::FetchRequest request(std::string(kPhone),
                                   platform::Predicate::equal(std::string(kStrippedNumber), number(i++ % 10000, 1)));
    request.fetchLimit = 1;
    auto phones = ctx->fetch(request);
    if (phones.empty()) state.SkipWithError("number not found");
    // SkipWithError doesn't leave the loop body, so the empty result has to be checked again
    // before the first element is used.
    auto person = phones.empty() ? nullptr : phones[0]->toOne(kPersonRelationship);
    benchmark::DoNotOptimize(person ? person->text(kLastName) : std::nullopt);
  }
}
BENCHMARK(BM_LookupNameByStrippedNumber)->Unit(benchmark::kMicrosecond);

// A search field: names containing a text, ignoring case and accents, in collation order.
void BM_SearchNamesContaining(benchmark::State& state) {
  auto ctx = platform::ObjectContext::create(SavedBook::get().coordinator);
  for (auto _ : state) {
    platform::FetchRequest request(std::string(kPerson),
                                   platform::Predicate::contains(std::string(kFullName), "LAST99"));
    request.sortDescriptors = {{std::string(kFullName), true, platform::SortDescriptor::Order::Localized}};
    // The whole sorted result is fetched and only its size is used, so the time covers matching,
    // ordering and returning the objects, but not reading their fields afterwards.
    benchmark::DoNotOptimize(ctx->fetch(request).size());
  }
}
BENCHMARK(BM_SearchNamesContaining)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
