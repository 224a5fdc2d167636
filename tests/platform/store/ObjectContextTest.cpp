/*
 * Exercises object contexts over a shared store: typed attributes, unsaved changes, relationships,
 * save notifications, merging and use from several threads. A context sees its own pending changes
 * at once, and other contexts see them after save(), so tests often write through one context and
 * check through another. Saves announce their changes on the fixture's center_, where a
 * NotificationRecorder collects them and SaveChanges decodes them. A recorder is created after the
 * preparatory saves, so its counts cover only the step under test. Contexts belong to the thread
 * that made them, and one with unsaved inserts keeps other writers out until it saves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/NotificationRecorder.h"
#include "tests/platform/store/StoreTestSupport.h"

namespace zuvo::platform::testing {
namespace {

using ObjectContextTest = StoreFixture;

// Returns an empty list for a missing or non-array value and skips elements that are not object
// ids, so callers check the size to notice a loss.
std::vector<ObjectId> ids(const Value* list) {
  std::vector<ObjectId> out;
  if (!list || !list->asArray()) return out;
  for (const Value& v : *list->asArray())
    if (auto id = ObjectId::fromValue(v)) out.push_back(*id);
  return out;
}

// Waits (bounded) for a flag another thread sets.
bool waitFor(const std::atomic<bool>& flag) {
  // Gives up after 2000 sleeps of 1 ms; the result tells whether the flag was set or the wait ran
  // out.
  for (int i = 0; i < 2000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

TEST_F(ObjectContextTest, EveryAttributeTypeRoundTripsThroughTheFile) {
  auto ctx = newContext();
  ObjectPtr p = ctx->insertObject("Person");
  ASSERT_TRUE(p);
  // The smallest 32-bit signed integer, the edge of that range.
  EXPECT_TRUE(p->setValue("record", Value(-2147483648LL)));
  // The escapes spell one character that takes four bytes in UTF-8.
  EXPECT_TRUE(p->setValue("fullName", Value("Zoë \xF0\x9F\x98\x80")));
  EXPECT_TRUE(p->setValue("score", Value(2)));  // an Int into a Double attribute
  EXPECT_TRUE(p->setValue("active", Value(true)));
  EXPECT_TRUE(p->setValue("born", Value(Date{1234567890.5})));
  EXPECT_TRUE(p->setValue("isUser", Value(true)));  // a Bool into an Int attribute
  ASSERT_TRUE(ctx->save());

  // A second context has no objects of its own yet, so the values below must come from the saved
  // rows.
  auto other = newContext();
  auto people = other->fetch(FetchRequest("Person"));
  ASSERT_EQ(people.size(), 1u);
  const ObjectPtr& q = people[0];
  EXPECT_EQ(q->objectId(), p->objectId());
  EXPECT_EQ(q->value("record"), Value(-2147483648LL));
  EXPECT_EQ(q->value("fullName"), Value("Zoë \xF0\x9F\x98\x80"));
  // Values come back in the attribute's type, not the type passed in: the Int 2 returns as the
  // Double 2.0, and the Bool true below returns as the Int 1.
  EXPECT_EQ(q->value("score"), Value(2.0));
  EXPECT_EQ(q->value("active"), Value(true));
  EXPECT_EQ(q->value("born"), Value(Date{1234567890.5}));
  EXPECT_EQ(q->value("isUser"), Value(1));
  EXPECT_TRUE(q->value("note").isNull());  // never set: absent, not ""
  EXPECT_FALSE(q->text("note").has_value());
}

TEST_F(ObjectContextTest, WrongTypesAndUnknownNamesAreRefusedWithoutChange) {
  auto ctx = newContext();
  ObjectPtr p = ctx->insertObject("Person");
  struct Case {
    const char* attribute;
    Value value;
  };
  // Only conversions that lose nothing are accepted, such as Int to Double in the test above. Here
  // 1.5 would lose its fraction, a number is not a date, and text is never parsed. The last three
  // names are not attributes of Person; "phone" is a relationship.
  const Case refused[] = {{"record", Value("12")}, {"record", Value(1.5)},   {"fullName", Value(3)},
                          {"born", Value(12.0)},   {"active", Value("yes")}, {"nosuch", Value(1)},
                          {"phone", Value("x")},   {"Z_PK", Value(9)}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.attribute);
    StoreError error;
    EXPECT_FALSE(p->setValue(c.attribute, c.value, &error));
    EXPECT_EQ(error.code, StoreError::Code::Misuse);
  }
  // Two of the refused writes were aimed at record, and neither left a value behind.
  EXPECT_TRUE(p->value("record").isNull());
  StoreError error;
  EXPECT_FALSE(ctx->insertObject("Nobody", &error));
  EXPECT_EQ(error.code, StoreError::Code::Misuse);
}

TEST_F(ObjectContextTest, UnsavedChangesAreSeenByOwnFetchesOnlyAndResetDropsThem) {
  auto writer = newContext();
  auto reader = newContext();
  addPerson(*writer, 1, "Ann");
  // The writer counts its own unsaved insert, while the reader still sees the table as last saved.
  EXPECT_EQ(writer->count(FetchRequest("Person")), 1);
  EXPECT_EQ(reader->count(FetchRequest("Person")), 0);
  // Drops the insert without saving it, after which the same context can be used again.
  writer->reset();
  EXPECT_EQ(writer->count(FetchRequest("Person")), 0);
  EXPECT_FALSE(writer->hasChanges());

  ObjectPtr bob = addPerson(*writer, 2, "Bob");
  ASSERT_TRUE(writer->save());
  // The reader was opened before this save and still sees it on its next fetch.
  EXPECT_EQ(reader->count(FetchRequest("Person")), 1);

  // A change after the save: only the writer sees it until the next save.
  ASSERT_TRUE(bob->setValue("fullName", Value("Robert")));
  EXPECT_EQ(writer->count(FetchRequest("Person", Predicate::equal("fullName", "Robert"))), 1);
  EXPECT_EQ(reader->count(FetchRequest("Person", Predicate::equal("fullName", "Robert"))), 0);
  writer->reset();
  // reset() invalidates objects the test still holds, even one whose row was saved, so a later
  // write through them fails instead of reviving dropped state.
  EXPECT_FALSE(bob->isValid());
  EXPECT_FALSE(bob->setValue("fullName", Value("Again")));
  // "Robert" was written for the writer's own fetch but never saved, so the stored name is
  // unchanged.
  EXPECT_EQ(reader->fetch(FetchRequest("Person"))[0]->text("fullName"), "Bob");
}

TEST_F(ObjectContextTest, RelationshipsFollowLinksAndDeleteRules) {
  auto ctx = newContext();
  ObjectPtr ann = addPerson(*ctx, 1, "Ann", {"111", "222"});
  ObjectPtr bob = addPerson(*ctx, 2, "Bob", {"333"});
  ASSERT_TRUE(ctx->save());

  auto phones = ann->toMany("phone");
  ASSERT_EQ(phones.size(), 2u);
  EXPECT_EQ(phones[0]->text("number"), "111");  // insertion order
  EXPECT_EQ(phones[1]->toOne("person"), ann);   // one object per row within a context

  // Moving a number to another person changes both sides.
  ASSERT_TRUE(bob->addToMany("phone", phones[1]));
  EXPECT_EQ(ann->toMany("phone").size(), 1u);
  EXPECT_EQ(bob->toMany("phone").size(), 2u);

  // Nullify: deleting a number leaves its person. Cascade: deleting a person deletes its numbers.
  NotificationRecorder saves({std::string(kObjectContextDidSaveNotification)}, center_);
  ASSERT_TRUE(ctx->deleteObject(phones[0]));
  EXPECT_TRUE(ann->isValid());
  EXPECT_TRUE(ann->toMany("phone").empty());
  // The id and the list of numbers are taken while bob is still valid, because the checks after
  // the delete need both.
  const ObjectId bobId = bob->objectId();
  const auto bobPhones = bob->toMany("phone");
  ASSERT_TRUE(ctx->deleteObject(bob));
  EXPECT_TRUE(bob->isDeleted());
  for (const auto& ph : bobPhones) EXPECT_TRUE(ph->isDeleted());
  ASSERT_TRUE(ctx->save());

  // Counts rows in the saved table: ann is left, and no number is.
  auto fresh = newContext();
  EXPECT_EQ(fresh->count(FetchRequest("Phone")), 0);
  EXPECT_EQ(fresh->count(FetchRequest("Person")), 1);
  ASSERT_EQ(saves.count(kObjectContextDidSaveNotification), 1u);
  const auto deleted = ids(saves.last(kObjectContextDidSaveNotification)->info("deleted"));
  EXPECT_EQ(deleted.size(), 4u);  // ann's first number, bob, bob's two numbers
  EXPECT_NE(std::find(deleted.begin(), deleted.end(), bobId), deleted.end());
}

TEST_F(ObjectContextTest, SaveNotificationNamesEachChangeOnce) {
  auto ctx = newContext();
  ObjectPtr kept = addPerson(*ctx, 1, "Kept");
  ObjectPtr gone = addPerson(*ctx, 2, "Gone");
  ASSERT_TRUE(ctx->save());

  NotificationRecorder saves({std::string(kObjectContextDidSaveNotification)}, center_);
  ObjectPtr added = addPerson(*ctx, 3, "Added");
  // The object is new since the last save, so this change must not add a second entry under
  // "updated".
  ASSERT_TRUE(added->setValue("note", Value("changed after insert")));  // still only "inserted"
  ObjectPtr temp = addPerson(*ctx, 4, "Temp");
  ASSERT_TRUE(ctx->deleteObject(temp));  // inserted and deleted before the save: not mentioned
  ASSERT_TRUE(kept->setValue("note", Value("x")));
  ASSERT_TRUE(ctx->deleteObject(gone));
  ASSERT_TRUE(ctx->save());

  ASSERT_EQ(saves.count(kObjectContextDidSaveNotification), 1u);
  const Notification n = *saves.last(kObjectContextDidSaveNotification);
  // The sender is the context that saved, which lets observers filter by it.
  EXPECT_EQ(n.object, ctx.get());
  auto changes = SaveChanges::fromUserInfo(n.userInfo);
  ASSERT_TRUE(changes);
  // Identifies the store the ids belong to; a merge uses it to turn away changes from elsewhere.
  EXPECT_EQ(changes->storeId, store()->storeId());
  EXPECT_EQ(changes->inserted, std::vector<ObjectId>{added->objectId()});
  EXPECT_EQ(changes->updated, std::vector<ObjectId>{kept->objectId()});
  EXPECT_EQ(changes->deleted, std::vector<ObjectId>{gone->objectId()});

  // Nothing changed (a value set to what it was): no save notification at all.
  ASSERT_TRUE(kept->setValue("note", Value("x")));
  ASSERT_TRUE(ctx->save());
  EXPECT_EQ(saves.count(kObjectContextDidSaveNotification), 1u);
}

// The user info is built only when someone listens: a save nobody hears leaves nothing behind for
// the next one, and an observer of another sender does not count as listening to this context.
TEST_F(ObjectContextTest, SaveNotificationOnlyNamesItsOwnSaveWhenSavesBeforeItWentUnheard) {
  auto ctx = newContext();
  ObjectPtr early = addPerson(*ctx, 1, "Early");
  ASSERT_TRUE(ctx->save());  // nobody listens

  int otherSenders = 0;
  // Only its address matters: it stands for a sender that never posts.
  const int someoneElse = 0;
  auto token = center_.addObserver(nullptr, kObjectContextDidSaveNotification, &someoneElse,
                                   [&](const Notification&) { ++otherSenders; });
  // If this change were carried over, early would turn up under "updated" in the save recorded
  // below.
  ASSERT_TRUE(early->setValue("note", Value("unheard")));
  ASSERT_TRUE(ctx->save());  // only an observer of another sender

  NotificationRecorder saves({std::string(kObjectContextDidSaveNotification)}, center_);
  ObjectPtr late = addPerson(*ctx, 2, "Late");
  ASSERT_TRUE(ctx->save());
  // The observer refers to a local counter, while center_ belongs to the fixture and outlives it.
  center_.removeObserver(token);

  EXPECT_EQ(otherSenders, 0);
  ASSERT_EQ(saves.count(kObjectContextDidSaveNotification), 1u);
  auto changes = SaveChanges::fromUserInfo(saves.last(kObjectContextDidSaveNotification)->userInfo);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->inserted, std::vector<ObjectId>{late->objectId()});
  EXPECT_TRUE(changes->updated.empty());
  EXPECT_TRUE(changes->deleted.empty());
}

// Changes written to the store more than once (each fetch writes them first) are still named once,
// and an object changed and then deleted is named only as deleted, in id order across entities.
TEST_F(ObjectContextTest, SaveNotificationNamesRewrittenAndThenDeletedObjectsOnce) {
  // Person and Phone objects are both changed here, because the expected order runs across
  // entities.
  auto ctx = newContext();
  ObjectPtr first = addPerson(*ctx, 1, "First", {"10"});
  ObjectPtr second = addPerson(*ctx, 2, "Second");
  ObjectPtr third = addPerson(*ctx, 3, "Third");
  ASSERT_TRUE(ctx->save());
  const ObjectPtr phone = first->toMany("phone").at(0);

  NotificationRecorder saves({std::string(kObjectContextDidSaveNotification)}, center_);
  // third is changed before second, so an order by time of change would differ from the order by
  // id.
  ASSERT_TRUE(third->setValue("note", Value("a")));
  ASSERT_TRUE(second->setValue("note", Value("a")));
  EXPECT_EQ(ctx->count(FetchRequest("Person")), 3);  // written
  // second has already been written once by the count above; this makes it due again before the
  // same save.
  ASSERT_TRUE(second->setValue("note", Value("b")));
  ASSERT_TRUE(phone->setValue("number", Value("11")));
  EXPECT_EQ(ctx->count(FetchRequest("Person")), 3);  // written again
  // third has a pending update that was already written. The delete replaces it, so the id must
  // leave "updated" and appear only under "deleted".
  ASSERT_TRUE(ctx->deleteObject(third));
  ObjectPtr added = addPerson(*ctx, 4, "Added");
  ASSERT_TRUE(ctx->save());

  ASSERT_EQ(saves.count(kObjectContextDidSaveNotification), 1u);
  auto changes = SaveChanges::fromUserInfo(saves.last(kObjectContextDidSaveNotification)->userInfo);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->inserted, std::vector<ObjectId>{added->objectId()});
  // "Person" sorts before "Phone".
  EXPECT_EQ(changes->updated, (std::vector<ObjectId>{second->objectId(), phone->objectId()}));
  EXPECT_EQ(changes->deleted, std::vector<ObjectId>{third->objectId()});
  EXPECT_FALSE(ctx->hasChanges());
}

TEST_F(ObjectContextTest, RowIdsAreNeverReusedAfterDeletion) {
  auto ctx = newContext();
  // b is inserted last on purpose: after its deletion, a scheme that takes the highest existing
  // row plus one would give its number to c.
  ObjectPtr a = addPerson(*ctx, 1, "A");
  ObjectPtr b = addPerson(*ctx, 2, "B");
  ASSERT_TRUE(ctx->save());
  const ObjectId bId = b->objectId();
  ASSERT_TRUE(ctx->deleteObject(b));
  ASSERT_TRUE(ctx->save());
  ObjectPtr c = addPerson(*ctx, 3, "C");
  ASSERT_TRUE(ctx->save());
  EXPECT_GT(c->objectId().row, bId.row);
  // A stale id must find nothing. If the number were reused, it would quietly lead to c.
  EXPECT_EQ(ctx->existingObject(bId), nullptr);
}

TEST_F(ObjectContextTest, MergeBringsAnotherContextsSaveIntoHeldObjects) {
  auto main = newContext();
  {
    auto seed = newContext();
    addPerson(*seed, 1, "Ann");
    addPerson(*seed, 2, "Bob");
    ASSERT_TRUE(seed->save());
  }
  // No sort order is given; the test takes the rows in insertion order, Ann and then Bob, here and
  // in the background thread.
  auto people = main->fetch(FetchRequest("Person", std::nullopt));
  ASSERT_EQ(people.size(), 2u);
  ObjectPtr ann = people[0], bob = people[1];
  // Nothing is fetched through main between this change and the join, so it stays in memory and
  // the background context can write meanwhile.
  ASSERT_TRUE(ann->setValue("note", Value("local, unsaved")));

  NotificationRecorder saves({std::string(kObjectContextDidSaveNotification)}, center_);
  // Creates its own context, because one made on the test's thread would refuse calls from here.
  std::thread background([this] {
    auto ctx = ObjectContext::create(store());
    auto all = ctx->fetch(FetchRequest("Person"));
    all[0]->setValue("fullName", Value("Ann Lee"));
    all[0]->setValue("note", Value("theirs"));
    ctx->deleteObject(all[1]);
    addPerson(*ctx, 3, "Cy");
    ctx->save();
  });
  background.join();

  // Before the merge the held objects keep what they had.
  EXPECT_EQ(ann->text("fullName"), "Ann");
  EXPECT_FALSE(bob->isDeleted());

  NotificationRecorder changed({std::string(kObjectContextObjectsDidChangeNotification)}, center_);
  ASSERT_EQ(saves.count(kObjectContextDidSaveNotification), 1u);
  auto changes = SaveChanges::fromUserInfo(saves.last(kObjectContextDidSaveNotification)->userInfo);
  ASSERT_TRUE(changes);
  // Merging is an explicit call on the thread that owns main; the other context's save alone did
  // not touch the held objects.
  main->mergeChangesFromContextDidSave(*changes);

  // The merge works per attribute: the name had no local change and takes the saved value, while
  // note below keeps its pending one.
  EXPECT_EQ(ann->text("fullName"), "Ann Lee");
  EXPECT_EQ(ann->text("note"), "local, unsaved");  // this context's own change wins
  EXPECT_TRUE(bob->isDeleted());
  EXPECT_FALSE(bob->isValid());
  ASSERT_EQ(changed.count(kObjectContextObjectsDidChangeNotification), 1u);
  EXPECT_EQ(changed.last(kObjectContextObjectsDidChangeNotification)->object, main.get());
  // Cy was never held by main and appears through the fetch; Bob's row is gone.
  EXPECT_EQ(names(main->fetch(FetchRequest("Person"))), (std::vector<std::string>{"Ann Lee", "Cy"}));

  // A save of another store is not merged.
  SaveChanges foreign = *changes;
  foreign.storeId += 1000;
  EXPECT_TRUE(main->mergeChangesFromContextDidSave(foreign).empty());
}

TEST_F(ObjectContextTest, ContextRefusesCallsFromAnotherThread) {
  auto ctx = newContext();
  ObjectPtr p = addPerson(*ctx, 1, "Ann");
  StoreError fetchError, setError;
  Value read;
  // Nothing throws across the thread boundary: fetch and setValue report through their error
  // argument, and value(), which is given none, returns null.
  std::thread other([&] {
    ctx->fetch(FetchRequest("Person"), &fetchError);
    p->setValue("fullName", Value("Mallory"), &setError);
    read = p->value("fullName");
  });
  // The results are plain locals, so they are read only after the thread has ended.
  other.join();
  EXPECT_EQ(fetchError.code, StoreError::Code::Misuse);
  EXPECT_EQ(setError.code, StoreError::Code::Misuse);
  EXPECT_TRUE(read.isNull());
  EXPECT_EQ(p->text("fullName"), "Ann");
}

TEST_F(ObjectContextTest, SecondWriterOnTheSameThreadIsRefusedNotDeadlocked) {
  auto first = newContext();
  auto second = newContext();
  // The unsaved insert makes first the active writer until it saves.
  addPerson(*first, 1, "Ann");
  StoreError error;
  EXPECT_FALSE(second->insertObject("Person", &error));
  // Waiting would never end here, because the only thread that could save first is the one asking;
  // hence Busy at once.
  EXPECT_EQ(error.code, StoreError::Code::Busy);
  ASSERT_TRUE(first->save());
  EXPECT_TRUE(second->insertObject("Person", &error)) << error.message;
}

TEST_F(ObjectContextTest, WritersOnTwoThreadsTakeTurns) {
  auto mine = newContext();
  // Done before the thread starts, so this context is sure to hold the writer's turn first.
  addPerson(*mine, 1, "Mine");
  std::atomic<bool> started{false}, saved{false};
  bool otherOk = false;
  std::thread other([&] {
    auto ctx = ObjectContext::create(store());
    // Set before the insert that blocks, so it shows only that the thread is running; the sleep
    // below gives it time to reach the insert.
    started = true;
    addPerson(*ctx, 2, "Theirs");  // waits for this thread's save
    otherOk = ctx->save();
    saved = true;
  });
  ASSERT_TRUE(waitFor(started));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The other save must not have finished while this context still holds its unsaved insert.
  EXPECT_FALSE(saved);
  ASSERT_TRUE(mine->save());
  ASSERT_TRUE(waitFor(saved));
  other.join();
  // otherOk is not atomic, so it is read only after the join.
  EXPECT_TRUE(otherOk);
  EXPECT_EQ(newContext()->count(FetchRequest("Person")), 2);
}

TEST_F(ObjectContextTest, ObjectsOutliveTheirContextSafely) {
  ObjectPtr p;
  {
    auto ctx = newContext();
    p = addPerson(*ctx, 1, "Ann");
  }
  // p keeps the object alive but not its context, which ended with the block above.
  EXPECT_FALSE(p->isValid());
  StoreError error;
  EXPECT_FALSE(p->setValue("fullName", Value("x"), &error));
  // Gone differs from the Misuse that a wrong thread or type gives, so a caller can tell that the
  // object's context has ended.
  EXPECT_EQ(error.code, StoreError::Code::Gone);
  EXPECT_TRUE(p->toMany("phone").empty());
  EXPECT_EQ(newContext()->count(FetchRequest("Person")), 0);  // unsaved: dropped with the context
}

}  // namespace
}  // namespace zuvo::platform::testing
