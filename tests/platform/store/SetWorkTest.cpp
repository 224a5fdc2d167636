// Set-wide work of a context: batched inserts, deleting every object of an entity, known and
// prefetched to-many members, value fetches and the reuse of connections.

#include <gtest/gtest.h>

#include <set>

#include "platform/base/Text.h"
#include "platform/foundation/NotificationRecorder.h"
#include "tests/platform/store/StoreTestSupport.h"

namespace zuvo::platform::testing {
namespace {

using SetWorkTest = StoreFixture;

std::vector<std::string> numbers(const std::vector<ObjectPtr>& phones) {
  std::vector<std::string> out;
  for (const auto& p : phones) out.push_back(p->text("number").value_or("<none>"));
  return out;
}

std::set<ObjectId> idSet(const Value* list) {
  std::set<ObjectId> out;
  if (!list || !list->asArray()) return out;
  for (const Value& v : *list->asArray())
    if (auto id = ObjectId::fromValue(v)) out.insert(*id);
  return out;
}

// More new rows than one INSERT takes, of two entities in turn, read back whole by another context.
TEST_F(SetWorkTest, ManyNewObjectsOfTwoEntitiesAreWrittenWhole) {
  auto ctx = newContext();
  for (int i = 0; i < 150; ++i)
    addPerson(*ctx, i, "P" + std::to_string(i), {"n" + std::to_string(i), "m" + std::to_string(i)});
  ASSERT_TRUE(ctx->save());
  auto other = newContext();
  FetchRequest people("Person");
  people.sortDescriptors = {{"record", true}};
  auto found = other->fetch(people);
  ASSERT_EQ(found.size(), 150u);
  EXPECT_EQ(found[149]->text("fullName"), "P149");
  EXPECT_EQ(numbers(found[149]->toMany("phone")), (std::vector<std::string>{"n149", "m149"}));
  // The folded copy is written with each row: a search finds them.
  EXPECT_EQ(other->count(FetchRequest("Person", Predicate::contains("fullName", "p14"))), 11);
}

// To-many members of a new object come from memory and follow every change of a member's link.
TEST_F(SetWorkTest, MembersOfNewObjectsFollowMovesAndDeletes) {
  auto ctx = newContext();
  ObjectPtr ann = addPerson(*ctx, 1, "Ann", {"1", "2", "3"});
  ObjectPtr bob = addPerson(*ctx, 2, "Bob");
  auto phones = ann->toMany("phone");
  ASSERT_EQ(numbers(phones), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(phones[1]->setToOne("person", bob));
  EXPECT_TRUE(ann->removeFromMany("phone", phones[2]));
  EXPECT_EQ(numbers(ann->toMany("phone")), (std::vector<std::string>{"1"}));
  EXPECT_EQ(numbers(bob->toMany("phone")), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(ctx->deleteObject(phones[0]));
  EXPECT_TRUE(ann->toMany("phone").empty());
  ASSERT_TRUE(ctx->save());
  // After the save the store answers: the same as memory said.
  EXPECT_TRUE(ann->toMany("phone").empty());
  EXPECT_EQ(numbers(bob->toMany("phone")), (std::vector<std::string>{"2"}));
  EXPECT_EQ(ctx->count(FetchRequest("Phone")), 2);
}

// Prefetched members equal what the store holds, stay right through this context's changes, and
// a merged save of another context is seen.
TEST_F(SetWorkTest, PrefetchedMembersStayTrueThroughChangesAndMerges) {
  {
    auto seed = newContext();
    addPerson(*seed, 1, "Ann", {"a1", "a2"});
    addPerson(*seed, 2, "Bob", {"b1"});
    addPerson(*seed, 3, "Cy");
    ASSERT_TRUE(seed->save());
  }
  auto ctx = newContext();
  FetchRequest request("Person");
  request.sortDescriptors = {{"record", true}};
  request.relationshipKeyPathsForPrefetching = {"phone"};
  auto people = ctx->fetch(request);
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(numbers(people[0]->toMany("phone")), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(numbers(people[1]->toMany("phone")), (std::vector<std::string>{"b1"}));
  EXPECT_TRUE(people[2]->toMany("phone").empty());

  // A new number for Cy, one of Ann's moved to Cy.
  ObjectPtr c1 = ctx->insertObject("Phone");
  c1->setValue("number", Value("c1"));
  c1->setToOne("person", people[2]);
  people[0]->toMany("phone")[0]->setToOne("person", people[2]);
  EXPECT_EQ(numbers(people[0]->toMany("phone")), (std::vector<std::string>{"a2"}));
  EXPECT_EQ(numbers(people[2]->toMany("phone")), (std::vector<std::string>{"a1", "c1"}));
  ASSERT_TRUE(ctx->save());
  people = ctx->fetch(request);  // prefetched again

  // Another context adds a number to Bob; after the merge this one sees it.
  NotificationRecorder saves({std::string(kObjectContextDidSaveNotification)}, center_);
  {
    auto other = newContext();
    auto bob = other->fetch(FetchRequest("Person", Predicate::equal("record", 2)));
    ASSERT_EQ(bob.size(), 1u);
    ObjectPtr b2 = other->insertObject("Phone");
    b2->setValue("number", Value("b2"));
    b2->setToOne("person", bob[0]);
    ASSERT_TRUE(other->save());
  }
  ASSERT_EQ(saves.count(kObjectContextDidSaveNotification), 1u);
  auto changes = SaveChanges::fromUserInfo(saves.notifications()[0].userInfo);
  ASSERT_TRUE(changes);
  ctx->mergeChangesFromContextDidSave(*changes);
  EXPECT_EQ(numbers(people[1]->toMany("phone")), (std::vector<std::string>{"b1", "b2"}));
}

// Deleting every object of an entity follows the delete rules, and the save names each deleted
// object once; objects this context holds become deleted, new ones are never heard of.
TEST_F(SetWorkTest, DeletingAllObjectsFollowsTheRulesAndNamesEachDeletedObject) {
  std::set<ObjectId> saved;
  {
    auto seed = newContext();
    for (int i = 0; i < 5; ++i) addPerson(*seed, i, "P", {"x", "y"});
    ObjectPtr loose = seed->insertObject("Phone");  // a number of nobody
    loose->setValue("number", Value("loose"));
    ASSERT_TRUE(seed->save());
  }
  auto ctx = newContext();
  auto held = ctx->fetch(FetchRequest("Person"));
  ASSERT_EQ(held.size(), 5u);
  for (const auto& p : held) saved.insert(p->objectId());
  ObjectPtr fresh = addPerson(*ctx, 9, "New", {"z"});
  auto heldPhones = ctx->fetch(FetchRequest("Phone", Predicate::equal("number", "x")));
  for (const auto& p : ctx->fetch(FetchRequest("Phone", Predicate::notEqual("number", "loose"))))
    if (p->toOne("person") != fresh) saved.insert(p->objectId());

  NotificationRecorder saves({std::string(kObjectContextDidSaveNotification)}, center_);
  ASSERT_TRUE(ctx->deleteAllObjects("Person"));
  EXPECT_TRUE(held[0]->isDeleted());
  EXPECT_TRUE(heldPhones[0]->isDeleted());  // cascade
  EXPECT_TRUE(fresh->isDeleted());
  EXPECT_EQ(ctx->count(FetchRequest("Person")), 0);
  EXPECT_EQ(numbers(ctx->fetch(FetchRequest("Phone"))), (std::vector<std::string>{"loose"}));
  ASSERT_TRUE(ctx->save());
  ASSERT_EQ(saves.count(kObjectContextDidSaveNotification), 1u);
  const Notification note = saves.notifications()[0];
  EXPECT_EQ(idSet(note.info("deleted")), saved);
  EXPECT_TRUE(idSet(note.info("inserted")).empty());

  // Deleting the numbers of people nullifies nothing else and leaves the people.
  auto again = newContext();
  addPerson(*again, 1, "Ann", {"1"});
  ASSERT_TRUE(again->save());
  ASSERT_TRUE(again->deleteAllObjects("Phone"));
  ASSERT_TRUE(again->save());
  EXPECT_EQ(again->count(FetchRequest("Person")), 1);
  EXPECT_EQ(again->count(FetchRequest("Phone")), 0);
}

// Values of chosen attributes and to-one links, with the context's own unsaved changes in them.
TEST_F(SetWorkTest, ValueFetchesSeeUnsavedChangesAndRefuseUnknownNames) {
  auto ctx = newContext();
  ObjectPtr ann = addPerson(*ctx, 2, "Ann", {"1"});
  addPerson(*ctx, 1, "Bob");
  FetchRequest request("Person");
  request.sortDescriptors = {{"record", true}};
  auto rows = ctx->fetchValues(request, {"fullName", "note"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].values, (std::vector<Value>{Value("Bob"), Value()}));
  EXPECT_EQ(rows[1].id, ann->objectId());
  auto phones = ctx->fetchValues(FetchRequest("Phone"), {"person", "number"});
  ASSERT_EQ(phones.size(), 1u);
  EXPECT_EQ(phones[0].values, (std::vector<Value>{Value(static_cast<long long>(ann->objectId().row)), Value("1")}));
  StoreError error;
  EXPECT_TRUE(ctx->fetchValues(request, {"phone"}, &error).empty());  // a to-many has no value
  EXPECT_EQ(error.code, StoreError::Code::Misuse);
}

// A walk sees saved rows and the context's unsaved ones in the request's order, reads texts,
// numbers, nulls and to-one rows in place, and refuses names that have no single value.
TEST_F(SetWorkTest, WalkValuesReadsRowsInPlaceWithUnsavedChanges) {
  auto ctx = newContext();
  ObjectPtr cid = addPerson(*ctx, 3, "Cid", {"30", "31"});
  ASSERT_TRUE(ctx->save());
  ObjectPtr ann = addPerson(*ctx, 1, "Ann");         // unsaved
  addPerson(*ctx, 4, "Dan");                         // filtered out below
  ASSERT_TRUE(cid->setValue("note", Value("new")));  // an unsaved change of a saved row
  ObjectPtr lone = ctx->insertObject("Phone");       // a number of nobody, without a text
  ASSERT_TRUE(lone);

  FetchRequest people("Person", Predicate::less("record", 4));
  people.sortDescriptors = {{"record", true}};
  std::vector<std::string> seen;
  StoreError error;
  ASSERT_TRUE(ctx->walkValues(
      people, {"fullName", "record", "note"},
      [&](const ObjectContext::RowView& row) {
        seen.push_back(std::to_string(row.row()) + " " + std::string(row.text(0).value_or("-")) + " " +
                       std::to_string(row.integer(1).value_or(-1)) + " " +
                       (row.isNull(2) ? std::string("null") : std::string(*row.text(2))));
      },
      &error))
      << error.message;
  EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(ann->objectId().row) + " Ann 1 null",
                                            std::to_string(cid->objectId().row) + " Cid 3 new"}));

  std::vector<std::pair<std::int64_t, std::string>> phones;
  ASSERT_TRUE(ctx->walkValues(
      FetchRequest("Phone"), {"person", "number"},
      [&](const ObjectContext::RowView& row) {
        phones.emplace_back(row.integer(0).value_or(0), std::string(row.text(1).value_or("<none>")));
      },
      &error));
  EXPECT_EQ(phones, (std::vector<std::pair<std::int64_t, std::string>>{
                        {cid->objectId().row, "30"}, {cid->objectId().row, "31"}, {0, "<none>"}}));

  auto never = [](const ObjectContext::RowView&) { ADD_FAILURE() << "visited"; };
  for (const char* name : {"phone", "nothing"}) {  // a to-many, an unknown name
    StoreError e;
    EXPECT_FALSE(ctx->walkValues(FetchRequest("Person"), {"fullName", name}, never, &e)) << name;
    EXPECT_EQ(e.code, StoreError::Code::Misuse) << name;
  }
}

// A row written without an object is seen as an inserted object is: by fetches and searches of the
// same context, by an owner's member list, in the save notification, and not at all after a reset.
TEST_F(SetWorkTest, RowsInsertedWithoutObjectsAreSeenAsInsertedObjects) {
  NotificationRecorder saves({std::string(kObjectContextDidSaveNotification)}, center_);
  auto ctx = newContext();
  ObjectPtr ann = addPerson(*ctx, 1, "Ann", {"10"});
  ASSERT_EQ(ann->toMany("phone").size(), 1u);  // a member list the context knows
  const ObjectId bob = ctx->insertRow("Person", {{"record", Value(2)},
                                                 {"fullName", Value("B\xC3\xB6"
                                                                    "b")}});
  ASSERT_TRUE(bob.isValid());
  const ObjectId number = ctx->insertRow(
      "Phone", {{"number", Value("11")}, {"person", Value(static_cast<long long>(ann->objectId().row))}});
  ASSERT_TRUE(number.isValid());
  EXPECT_TRUE(ctx->hasChanges());

  EXPECT_EQ(ann->toMany("phone").size(), 2u);
  EXPECT_EQ(ctx->count(FetchRequest("Person", Predicate::contains("fullName", "bob"))), 1);  // folded copy
  ObjectPtr fetched = ctx->existingObject(bob);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->integer("record"), 2);

  struct Refused {
    const char* what;
    const char* entity;
    std::vector<std::pair<std::string_view, Value>> values;
  };
  const Refused refused[] = {{"text into an int", "Person", {{"record", Value("two")}}},
                             {"unknown name", "Person", {{"nothing", Value(1)}}},
                             {"a to-many", "Person", {{"phone", Value(1)}}},
                             {"a link that is no row", "Phone", {{"person", Value("x")}}},
                             {"unknown entity", "Nobody", {}}};
  for (const Refused& r : refused) {
    StoreError e;
    EXPECT_FALSE(ctx->insertRow(r.entity, r.values, &e).isValid()) << r.what;
    EXPECT_EQ(e.code, StoreError::Code::Misuse) << r.what;
  }

  ASSERT_TRUE(ctx->save());
  ASSERT_EQ(saves.count(kObjectContextDidSaveNotification), 1u);
  auto changes = SaveChanges::fromUserInfo(saves.last(kObjectContextDidSaveNotification)->userInfo);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->inserted.size(), 4u);  // Ann, her first number, Bob, the row-written number
  EXPECT_NE(std::find(changes->inserted.begin(), changes->inserted.end(), bob), changes->inserted.end());
  EXPECT_NE(std::find(changes->inserted.begin(), changes->inserted.end(), number), changes->inserted.end());

  // Many rows go out in batches as they come and the rest when the context is read; a reset drops
  // every one of them, written or not.
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(ctx->insertRow("Person", {{"record", Value(100 + i)}}).isValid());
  EXPECT_EQ(ctx->count(FetchRequest("Person", Predicate::greaterOrEqual("record", 100))), 150);
  ASSERT_TRUE(ctx->insertRow("Person", {{"record", Value(3)}}).isValid());
  ctx->reset();
  EXPECT_FALSE(ctx->hasChanges());
  EXPECT_EQ(newContext()->count(FetchRequest("Person")), 2);
}

// A connection handed back by a context serves the next one, with the collation of the locale
// in force then.
TEST_F(SetWorkTest, AReusedConnectionSortsInTheCurrentLocale) {
  {
    auto ctx = newContext();
    addPerson(*ctx, 1, "ö");
    addPerson(*ctx, 2, "z");
    ASSERT_TRUE(ctx->save());
  }
  FetchRequest request("Person");
  request.sortDescriptors = {{"fullName", true, SortDescriptor::Order::Localized}};
  {
    ScopedLocale swedish("sv_SE", "UTC");
    auto ctx = newContext();
    EXPECT_EQ(names(ctx->fetch(request)), (std::vector<std::string>{"z", "ö"}));
  }
  {
    ScopedLocale german("de_DE", "UTC");
    auto ctx = newContext();
    EXPECT_EQ(names(ctx->fetch(request)), (std::vector<std::string>{"ö", "z"}));
  }
}

}  // namespace
}  // namespace zuvo::platform::testing
