/*
 * Gives the store tests a two-entity model and a fixture that opens it in a temporary folder.
 * Contexts made through the fixture share one coordinator, opened on first need, so one context's
 * save is visible to the next. Saves are announced on the fixture's own notification center, where
 * tests can record them.
 */
#pragma once
// A small people-and-numbers model and a fixture with a store in a temporary folder.

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "tests/support/TempDir.h"

namespace zuvo::platform::testing {

inline ObjectModel peopleModel(int version = 1) {
  Entity person;
  person.name = "Person";
  // The fourth value marks a text as searchable; the model refuses it on a number.
  person.attributes = {{"record", AttributeType::Int, true, false},
                       {"fullName", AttributeType::Text, false, true},
                       {"note", AttributeType::Text, false, false},
                       {"score", AttributeType::Double},
                       {"active", AttributeType::Bool},
                       {"born", AttributeType::Date},
                       {"isUser", AttributeType::Int}};
  // The two relationships name each other as inverse. Deleting a person deletes its numbers, while
  // deleting a number leaves the person.
  person.relationships = {{"phone", "Phone", true, "person", DeleteRule::Cascade}};
  Entity phone;
  phone.name = "Phone";
  phone.attributes = {{"number", AttributeType::Text, true, false}, {"flag", AttributeType::Int}};
  phone.relationships = {{"person", "Person", false, "phone", DeleteRule::Nullify}};
  return ObjectModel(version, {person, phone});
}

class StoreFixture : public ::testing::Test {
protected:
  std::filesystem::path storePath() const { return dir_ / "ZuVO.sqlite"; }

  std::shared_ptr<PersistentStoreCoordinator> openStore(ObjectModel model = peopleModel()) {
    StoreError error;
    PersistentStoreCoordinator::Options options;
    options.notificationCenter = &center_;
    auto c = PersistentStoreCoordinator::open(std::move(model), storePath(), options, &error);
    EXPECT_TRUE(c) << error.message;
    return c;
  }

  std::shared_ptr<PersistentStoreCoordinator> store() {
    // Tests that call openStore() themselves bypass this shared coordinator and hold their own.
    if (!coordinator_) coordinator_ = openStore();
    return coordinator_;
  }

  std::shared_ptr<ObjectContext> newContext() {
    StoreError error;
    auto ctx = ObjectContext::create(store(), &error);
    EXPECT_TRUE(ctx) << error.message;
    return ctx;
  }

  // Inserts a person with a name and record (and optional numbers), without saving.
  static ObjectPtr addPerson(ObjectContext& ctx, std::int64_t record, const std::string& name,
                             std::vector<std::string> numbers = {}) {
    ObjectPtr p = ctx.insertObject("Person");
    EXPECT_TRUE(p);
    EXPECT_TRUE(p->setValue("record", Value(static_cast<long long>(record))));
    EXPECT_TRUE(p->setValue("fullName", Value(name)));
    for (const std::string& n : numbers) {
      ObjectPtr ph = ctx.insertObject("Phone");
      EXPECT_TRUE(ph->setValue("number", Value(n)));
      // Linking from the number's side is enough: the person's "phone" members follow.
      EXPECT_TRUE(ph->setToOne("person", p));
    }
    return p;
  }

  static std::vector<std::string> names(const std::vector<ObjectPtr>& objects) {
    std::vector<std::string> out;
    // A missing name keeps its place in the list, so positions still match the objects.
    for (const auto& o : objects) out.push_back(o->text("fullName").value_or("<none>"));
    return out;
  }

  // Members are destroyed in reverse order: the fixture's hold on the coordinator goes first, then
  // the center it was given a pointer to, then the folder with its files. Keep this order.
  zuvo::testing::TempDir dir_;
  NotificationCenter center_;
  std::shared_ptr<PersistentStoreCoordinator> coordinator_;
};

}  // namespace zuvo::platform::testing
