/*
 * These tests pin down what opening a store does with whatever already lies at its path. A missing
 * file becomes a new store, a healthy one is kept, a file with unusable content is set aside and
 * replaced, and a path that can't be read as a file is only reported. The helpers go to SQLite and
 * the folder directly, so the checks don't rest on the store's own account of itself. Most cases
 * first prepare a file, let its connections go, then open the path and compare the flags, the
 * copies beside it and their bytes. The last test checks models alone, with no file.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/Log.h"
#include "tests/platform/store/StoreTestSupport.h"

namespace zuvo::platform::testing {
namespace {

// Opens read-only, so looking at a store neither creates nor changes it. A failed open is not
// checked on its own: preparing the statement then fails too, and "<error>" comes back, which
// matches no expected value.
std::string pragmaText(const std::filesystem::path& path, const std::string& pragma) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out = "<error>";
  if (sqlite3_prepare_v2(db, ("PRAGMA " + pragma).c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Creates the file when there is none, which the foreign database case relies on. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void runSql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// The copies of a store set aside next to it ("<name>.damaged-..."), journals not counted.
std::vector<std::filesystem::path> setAsideCopies(const std::filesystem::path& store) {
  std::vector<std::filesystem::path> copies;
  const std::string prefix = store.filename().string() + ".damaged-";
  for (const auto& entry : std::filesystem::directory_iterator(store.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // A journal carries the full name of its copy plus a suffix, so it passes the prefix check and
    // would make one copy count as two or more.
    if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) continue;
    copies.push_back(entry.path());
  }
  // Directory iteration has no set order.
  std::sort(copies.begin(), copies.end());
  return copies;
}

using StoreFileTest = StoreFixture;

TEST_F(StoreFileTest, NewFileGetsTablesWalAndModelVersion) {
  auto c = openStore(peopleModel(3));
  ASSERT_TRUE(c);
  // A missing file is not damage, so making one doesn't count as recreating.
  EXPECT_FALSE(c->wasRecreated());
  EXPECT_TRUE(std::filesystem::is_regular_file(storePath()));
  EXPECT_EQ(pragmaText(storePath(), "user_version"), "3");
  // WAL mode is recorded in the file itself, so this separate connection sees it as well.
  EXPECT_EQ(pragmaText(storePath(), "journal_mode"), "wal");
  EXPECT_EQ(pragmaText(storePath(), "application_id"), std::to_string(0x5A75564F));
  auto ctx = ObjectContext::create(c);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->count(FetchRequest("Person")), 0);
}

TEST_F(StoreFileTest, HealthyStoreKeepsItsDataAcrossOpens) {
  {
    // Both the coordinator and the context end with this block, so the open below starts from what
    // is on disk.
    auto c = openStore();
    auto ctx = ObjectContext::create(c);
    addPerson(*ctx, 7, "Ann", {"555"});
    ASSERT_TRUE(ctx->save());
  }
  auto c = openStore();
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->wasRecreated());
  EXPECT_TRUE(setAsideCopies(storePath()).empty());
  auto ctx = ObjectContext::create(c);
  auto people = ctx->fetch(FetchRequest("Person"));
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0]->integer("record"), 7);
  EXPECT_EQ(people[0]->toMany("phone").size(), 1u);
}

// Every kind of file that is not one of our stores is moved aside, and a working empty store takes
// its place. The old file is kept beside it for inspection.
TEST_F(StoreFileTest, DamagedOrForeignFileIsMovedAsideAndRecreated) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"garbage bytes", [](const auto& p) { zuvo::testing::TempDir::writeFile(p, std::string(5000, '\x7f')); }},
      {"text file", [](const auto& p) { zuvo::testing::TempDir::writeFile(p, "not a database\n"); }},
      {"truncated store",
       [](const auto& p) {
         {
           auto c = PersistentStoreCoordinator::open(peopleModel(), p);
           auto ctx = ObjectContext::create(c);
           // 300 names of 200 characters make 60,000 bytes of text, enough to spread over many
           // pages, so the cut below loses real content.
           for (int i = 0; i < 300; ++i) StoreFixture::addPerson(*ctx, i, std::string(200, 'x'));
           ctx->save();
         }
         // Saved rows may still sit in the WAL. The checkpoint moves them into the main file, so
         // the bytes read next are the whole store.
         runSql(p, "PRAGMA wal_checkpoint(TRUNCATE)");
         std::string bytes = zuvo::testing::TempDir::readFile(p);
         // A leftover WAL or shared memory file would belong to the uncut store and must not be
         // met together with the shortened one.
         std::filesystem::remove(std::filesystem::path(p.string() + "-wal"));
         std::filesystem::remove(std::filesystem::path(p.string() + "-shm"));
         // The header survives, so the file still looks like SQLite. The extra 100 bytes end it
         // inside a page: with 20 pages of 4096 bytes, 40960 + 100 stops 100 bytes into the
         // eleventh.
         zuvo::testing::TempDir::writeFile(p, bytes.substr(0, bytes.size() / 2 + 100));
       }},
      {"another application's database",
       [](const auto& p) { runSql(p, "CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('a');"); }},
      {"our store of another model version",
       [](const auto& p) { PersistentStoreCoordinator::open(peopleModel(2), p); }},
      {"our store with a column missing",
       [](const auto& p) {
         // The returned coordinator is a temporary that is gone at the semicolon, before the table
         // is altered.
         PersistentStoreCoordinator::open(peopleModel(), p);
         // Dropping a column leaves user_version as it was, so the version alone can't reveal this
         // mismatch.
         runSql(p, "ALTER TABLE Person DROP COLUMN note");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps the count of copies below to this case alone.
    zuvo::testing::TempDir dir;
    const auto path = dir / "ZuVO.sqlite";
    c.make(path);
    const std::string before = std::filesystem::is_regular_file(path) ? zuvo::testing::TempDir::readFile(path) : "";

    LogCapture log;
    StoreError error;
    auto coordinator = PersistentStoreCoordinator::open(peopleModel(), path, &error);
    ASSERT_TRUE(coordinator) << error.message;
    EXPECT_TRUE(coordinator->wasRecreated());
    EXPECT_TRUE(log.contains("moving it aside"));
    const auto copies = setAsideCopies(path);
    ASSERT_EQ(copies.size(), 1u);
    if (!before.empty()) {
      EXPECT_EQ(zuvo::testing::TempDir::readFile(copies[0]), before);
    }

    auto ctx = ObjectContext::create(coordinator);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->count(FetchRequest("Person")), 0);
    addPerson(*ctx, 1, "New", {"1"});
    ASSERT_TRUE(ctx->save());

    // The new store is a healthy one: opening it again keeps it.
    auto again = PersistentStoreCoordinator::open(peopleModel(), path);
    // The first coordinator and its context are still alive, so this open also has to work beside
    // them.
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->wasRecreated());
    EXPECT_EQ(ObjectContext::create(again)->count(FetchRequest("Person")), 1);
  }
}

// A second damaged store is set aside under a new name: the copy kept the first time stays.
TEST_F(StoreFileTest, EarlierCopySetAsideIsNeverReplaced) {
  zuvo::testing::TempDir::writeFile(storePath(), "first damage\n");
  ASSERT_TRUE(openStore());
  // Overwrites the working store that the first open put in place, so the next open meets damage
  // again.
  zuvo::testing::TempDir::writeFile(storePath(), "second damage\n");
  auto c = openStore();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->wasRecreated());
  std::vector<std::string> kept;
  for (const auto& copy : setAsideCopies(storePath())) kept.push_back(zuvo::testing::TempDir::readFile(copy));
  // Contents are sorted because the order of the copies follows their names, which says nothing
  // about which damage came first.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first damage\n", "second damage\n"}));
}

// A store that cannot be opened for a reason other than its content is an error: the file is left
// where it is, with what it holds, and no copy is set aside.
TEST_F(StoreFileTest, StoreThatCannotBeOpenedIsLeftAlone) {
  {
    // A folder at the store's path can't be opened as a database, yet it is no damaged store. The
    // file inside shows afterwards that the folder was neither moved nor emptied.
    std::filesystem::create_directory(storePath());
    zuvo::testing::TempDir::writeFile(storePath() / "inside", "kept");
    StoreError error;
    EXPECT_FALSE(PersistentStoreCoordinator::open(peopleModel(), storePath(), &error));
    EXPECT_EQ(error.code, StoreError::Code::Io);
    EXPECT_EQ(zuvo::testing::TempDir::readFile(storePath() / "inside"), "kept");
    EXPECT_TRUE(setAsideCopies(storePath()).empty());
    // Clears the path, since the second half needs a real store there.
    std::filesystem::remove_all(storePath());
  }
  if (::geteuid() != 0) {  // permissions do not bind the superuser
    {
      auto c = openStore();
      auto ctx = ObjectContext::create(c);
      addPerson(*ctx, 7, "Ann", {"555"});
      ASSERT_TRUE(ctx->save());
    }
    // Must be read before the permissions go; they are given back below before the bytes are
    // compared.
    const std::string before = zuvo::testing::TempDir::readFile(storePath());
    std::filesystem::permissions(storePath(), std::filesystem::perms::none);
    StoreError error;
    EXPECT_FALSE(PersistentStoreCoordinator::open(peopleModel(), storePath(), &error));
    // The exact code is left open here. What matters is that unreadable is not taken for corrupt,
    // which would lead to setting the file aside.
    EXPECT_NE(error.code, StoreError::Code::Corrupt);
    std::filesystem::permissions(storePath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(zuvo::testing::TempDir::readFile(storePath()), before);
    EXPECT_TRUE(setAsideCopies(storePath()).empty());
  }
}

TEST_F(StoreFileTest, MissingFolderAndInvalidModelAreReportedNotCrashed) {
  StoreError error;
  EXPECT_FALSE(PersistentStoreCoordinator::open(peopleModel(), dir_ / "no-such-folder" / "ZuVO.sqlite", &error));
  EXPECT_EQ(error.code, StoreError::Code::Io);

  Entity bad;
  bad.name = "Person; DROP TABLE x";
  // Clears the Io code left by the first failure, so the Misuse check can't pass or fail on an old
  // value.
  error = {};
  EXPECT_FALSE(PersistentStoreCoordinator::open(ObjectModel(1, {bad}), storePath(), &error));
  EXPECT_EQ(error.code, StoreError::Code::Misuse);
  // The model is refused before the path is touched, so no empty file stays behind.
  EXPECT_FALSE(std::filesystem::exists(storePath()));
}

TEST(ObjectModelTest, RefusesNamesAndShapesTheStoreCannotKeep) {
  auto entity = [](std::string name, std::vector<Attribute> attrs, std::vector<Relationship> rels = {}) {
    Entity e;
    e.name = std::move(name);
    e.attributes = std::move(attrs);
    e.relationships = std::move(rels);
    return e;
  };
  struct Case {
    const char* name;
    std::vector<Entity> entities;
  };
  // Each entry breaks one rule. In the relationship cases "r" leads from P to Q and names "s" as
  // its inverse: first Q doesn't exist, then Q lacks "s", then both ends are to-many.
  const Case bad[] = {
      {"quote in entity name", {entity("Per\"son", {})}},
      {"space in attribute", {entity("P", {{"full name", AttributeType::Text}})}},
      {"reserved prefix", {entity("P", {{"Z_PK", AttributeType::Int}})}},
      {"repeated attribute", {entity("P", {{"a", AttributeType::Text}, {"a", AttributeType::Int}})}},
      {"searchable number", {entity("P", {{"a", AttributeType::Int, false, true}})}},
      {"unknown destination", {entity("P", {}, {{"r", "Q", false, "s"}})}},
      {"inverse missing", {entity("P", {}, {{"r", "Q", false, "s"}}), entity("Q", {})}},
      {"many-to-many", {entity("P", {}, {{"r", "Q", true, "s"}}), entity("Q", {}, {{"s", "P", true, "r"}})}},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ObjectModel(1, c.entities).isValid());
  }
  // A fresh SQLite file has user_version 0, so a model of version 0 could not be told from a store
  // whose version was never written.
  EXPECT_FALSE(ObjectModel(0, {entity("P", {})}).isValid());
  EXPECT_TRUE(peopleModel().isValid()) << peopleModel().error();
}

}  // namespace
}  // namespace zuvo::platform::testing
