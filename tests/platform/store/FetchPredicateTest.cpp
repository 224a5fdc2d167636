/*
 * Runs predicates, sort orders and windows as fetches over nine saved people and five phone
 * numbers, and compares the rows that come back. SetUp() writes through one context and saves;
 * match() then reads through a second one, so its results come from the store and not from unsaved
 * objects. Valid requests must return exactly their rows, and invalid ones must return nothing and
 * report Misuse. Hostile names and numbers sit among the ordinary rows, so the same fetches show
 * that text stays data.
 */
#include <gtest/gtest.h>

#include "platform/base/Text.h"
#include "tests/platform/store/StoreTestSupport.h"

namespace zuvo::platform::testing {
namespace {

// A saved set of people, some with numbers, some texts hostile to SQL.
class FetchPredicateTest : public StoreFixture {
protected:
  void SetUp() override {
    auto ctx = newContext();
    ann_ = addPerson(*ctx, 1, "Ann Smith", {"5551000", "5551001"});
    addPerson(*ctx, 2, "José Álvarez", {"5552000"});
    addPerson(*ctx, 3, "JOSEPHINE", {});
    addPerson(*ctx, 4, "Zoë", {"5554000"});
    addPerson(*ctx, 5, "O'Brien", {});
    addPerson(*ctx, 6, "100% Pure_Name", {});
    addPerson(*ctx, 7, "'; DROP TABLE Person; --", {"'; DROP TABLE Phone; --"});
    ObjectPtr straße = addPerson(*ctx, 8, "Straße", {});
    straße->setValue("isUser", Value(1));
    ObjectPtr noName = ctx->insertObject("Person");
    noName->setValue("record", Value(9));
    ann_->setValue("isUser", Value(1));
    ann_->setValue("score", Value(2.5));
    ASSERT_TRUE(ctx->save());
    // Opened after the save and used by the tests for reading only.
    ctx_ = newContext();
  }

  // Sorts by record, because the expected lists are compared in order. On failure the list is
  // empty, so a caller that must tell an error from no match has to pass error.
  std::vector<std::string> match(const Predicate& p, StoreError* error = nullptr) {
    FetchRequest r("Person", p);
    r.sortDescriptors = {{"record"}};
    return names(ctx_->fetch(r, error));
  }

  std::shared_ptr<ObjectContext> ctx_;
  // The context it came from ends with SetUp(), so later code uses only its objectId().
  ObjectPtr ann_;
};

using Names = std::vector<std::string>;

TEST_F(FetchPredicateTest, PredicatesSelectExactlyTheirRows) {
  struct Case {
    const char* name;
    Predicate predicate;
    Names expected;
  };
  std::vector<Value> manyRecords;
  // Records 100 to 2099 match nobody, so only the 4 added at the end can select a row, and it has
  // to survive as the last of 2001 values.
  for (int i = 100; i < 2100; ++i) manyRecords.emplace_back(i);
  manyRecords.emplace_back(4);  // a list long enough to go in as one bound array
  // Comparisons such as less skip rows without the value, while notEqual and a negated contains
  // keep them. isUser is set on records 1 and 8, so notEqual leaves the other seven. Negated
  // contains "o" removes records 2, 3, 4, 5 and 7, the last one through DROP and Person, and keeps
  // 1, 6, 8 and 9.
  const Case cases[] = {
      {"equal text", Predicate::equal("fullName", "Zoë"), {"Zoë"}},
      {"equal text is exact", Predicate::equal("fullName", "zoë"), {}},
      {"equal int", Predicate::equal("record", 2), {"José Álvarez"}},
      {"not equal counts absent as different",
       Predicate::notEqual("isUser", 1),
       {"José Álvarez", "JOSEPHINE", "Zoë", "O'Brien", "100% Pure_Name", "'; DROP TABLE Person; --", "<none>"}},
      {"equal null", Predicate::equal("fullName", Value()), {"<none>"}},
      {"not equal null", Predicate::notEqual("score", Value()), {"Ann Smith"}},
      {"in", Predicate::in("record", {Value(3), Value(5), Value(99)}), {"JOSEPHINE", "O'Brien"}},
      {"in empty", Predicate::in("record", {}), {}},
      {"in long list", Predicate::in("record", manyRecords), {"Zoë"}},
      {"in texts", Predicate::in("fullName", {Value("Zoë"), Value("O'Brien")}), {"Zoë", "O'Brien"}},
      {"greater", Predicate::greater("record", 7), {"Straße", "<none>"}},
      {"less or equal", Predicate::lessOrEqual("record", 2), {"Ann Smith", "José Álvarez"}},
      {"less skips absent", Predicate::less("score", 10.0), {"Ann Smith"}},
      {"contains ignores case and accents", Predicate::contains("fullName", "jose"), {"José Álvarez", "JOSEPHINE"}},
      {"contains accented needle", Predicate::contains("fullName", "ÁLV"), {"José Álvarez"}},
      {"contains folds sharp s", Predicate::contains("fullName", "STRASSE"), {"Straße"}},
      {"begins with", Predicate::beginsWith("fullName", "jos"), {"José Álvarez", "JOSEPHINE"}},
      {"begins with is not contains", Predicate::beginsWith("fullName", "smith"), {}},
      {"and", Predicate::contains("fullName", "jose") && Predicate::equal("record", 3), {"JOSEPHINE"}},
      {"or", Predicate::equal("record", 1) || Predicate::equal("record", 4), {"Ann Smith", "Zoë"}},
      {"not contains keeps rows without the value",
       !Predicate::contains("fullName", "o"),
       {"Ann Smith", "100% Pure_Name", "Straße", "<none>"}},
      {"any of a to-many", Predicate::any("phone", Predicate::equal("number", "5552000")), {"José Álvarez"}},
      {"record and any",
       Predicate::equal("record", 1) &&
           Predicate::any("phone", Predicate::beginsWith("number", "x") || Predicate::equal("number", "5551001")),
       {}},  // beginsWith on a non-searchable attribute is an error, see below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreError error;
    const Names got = match(c.predicate, &error);
    // Its empty list is not enough to tell a refusal from no match, so the error code is checked
    // instead. One unsupported comparison fails the whole fetch, even inside an "or" whose other
    // side would match.
    if (std::string(c.name) == "record and any") {
      EXPECT_EQ(error.code, StoreError::Code::Misuse);
      continue;
    }
    EXPECT_FALSE(error) << error.message;
    EXPECT_EQ(got, c.expected);
  }
  // The same query without beginsWith finds Ann, so the refusal above came from that comparison
  // alone.
  EXPECT_EQ(match(Predicate::equal("record", 1) && Predicate::any("phone", Predicate::equal("number", "5551001"))),
            Names{"Ann Smith"});
}

TEST_F(FetchPredicateTest, HostileTextIsOnlyEverData) {
  // Taken before the hostile queries, as the baseline for the comparison at the end.
  const Names all = match(Predicate());
  struct Case {
    const char* needle;
    Names contains;
  };
  // LIKE would read "%" and "_" as wildcards and a spliced quote would end the literal; here they
  // are characters like any other.
  const Case cases[] = {
      {"%", {"100% Pure_Name"}},
      {"_", {"100% Pure_Name"}},
      {"'", {"O'Brien", "'; DROP TABLE Person; --"}},
      {"'; DROP TABLE Person; --", {"'; DROP TABLE Person; --"}},
      {"\"", {}},
      {"%'%", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needle);
    // As a LIKE pattern "%'%" would match O'Brien; as plain text no name holds those three
    // characters in a row, so nothing is expected.
    EXPECT_EQ(match(Predicate::contains("fullName", c.needle)), c.contains);
  }
  EXPECT_EQ(match(Predicate::equal("fullName", "'; DROP TABLE Person; --")), Names{"'; DROP TABLE Person; --"});
  EXPECT_EQ(match(Predicate::any("phone", Predicate::equal("number", "'; DROP TABLE Phone; --"))),
            Names{"'; DROP TABLE Person; --"});
  // Spliced into a statement, the second value would make the condition true for every row. As
  // data it is a name nobody has, so only O'Brien comes back.
  EXPECT_EQ(match(Predicate::in("fullName", {Value("O'Brien"), Value("' OR '1'='1")})), Names{"O'Brien"});
  // Both tables are still there, with every row.
  EXPECT_EQ(match(Predicate()), all);
  // Ann has two numbers; José, Zoë and record 7 have one each.
  EXPECT_EQ(ctx_->count(FetchRequest("Phone")), 5);
}

TEST_F(FetchPredicateTest, BadRequestsFailWithMisuseAndFetchNothing) {
  struct Case {
    const char* name;
    FetchRequest request;
  };
  // Built apart from the table because the sort order is a member set after construction.
  FetchRequest badSort("Person");
  badSort.sortDescriptors = {{"nosuch"}};
  // Each request breaks one rule of the model. Text is not converted for the integer record, "any"
  // needs a to-many relationship, and relatedTo needs a to-one whose target entity is that of the
  // given id. "note" does exist, but it does not support contains.
  const Case cases[] = {
      {"unknown entity", FetchRequest("Nobody")},
      {"unknown attribute", FetchRequest("Person", Predicate::equal("nosuch", 1))},
      {"type mismatch", FetchRequest("Person", Predicate::equal("record", "1"))},
      {"contains on a plain attribute", FetchRequest("Person", Predicate::contains("note", "x"))},
      {"less than null", FetchRequest("Person", Predicate::less("record", Value()))},
      {"any over a to-one", FetchRequest("Phone", Predicate::any("person", Predicate()))},
      {"related to over a to-many", FetchRequest("Person", Predicate::relatedTo("phone", ObjectId{"Phone", 1}))},
      {"related to the wrong entity", FetchRequest("Phone", Predicate::relatedTo("person", ObjectId{"Phone", 1}))},
      {"sort by unknown", badSort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so a code left by an earlier one cannot satisfy the check.
    StoreError error;
    EXPECT_TRUE(ctx_->fetch(c.request, &error).empty());
    EXPECT_EQ(error.code, StoreError::Code::Misuse);
  }
}

TEST_F(FetchPredicateTest, RelatedToFindsTheNumbersOfOnePerson) {
  FetchRequest r("Phone", Predicate::relatedTo("person", ann_->objectId()));
  // false sorts descending, so 5551001 comes before 5551000.
  r.sortDescriptors = {{"number", false}};
  auto phones = ctx_->fetch(r);
  ASSERT_EQ(phones.size(), 2u);
  EXPECT_EQ(phones[0]->text("number"), "5551001");
  // A default ObjectId names no row, and so no number is related to it.
  EXPECT_EQ(ctx_->count(FetchRequest("Phone", Predicate::relatedTo("person", ObjectId{}))), 0);
}

TEST_F(FetchPredicateTest, SortOrdersWindowsAndCounts) {
  FetchRequest binary("Person", Predicate::in("record", {Value(1), Value(2), Value(3), Value(4)}));
  binary.sortDescriptors = {{"fullName"}};
  // The default order compares raw characters: after "JO" or "Jo", capital "O" sorts before small
  // "o", which puts JOSEPHINE ahead of José.
  EXPECT_EQ(names(ctx_->fetch(binary)), (Names{"Ann Smith", "JOSEPHINE", "José Álvarez", "Zoë"}));

  // Has to be in force before the next context opens; ctx_ was opened earlier and would not pick
  // it up.
  ScopedLocale locale("en_US");
  auto localizedCtx = newContext();  // the collation follows the locale a connection opens in
  FetchRequest localized = binary;
  localized.sortDescriptors = {{"fullName", true, SortDescriptor::Order::Localized}};
  // Case and accents now weigh less than the letters, so the names tie on "jose" and the space in
  // José Álvarez sorts before the "P" of JOSEPHINE.
  EXPECT_EQ(names(localizedCtx->fetch(localized)), (Names{"Ann Smith", "José Álvarez", "JOSEPHINE", "Zoë"}));

  FetchRequest window("Person");
  window.sortDescriptors = {{"record", false}};
  // Descending records run 9, 8, 7, 6, 5 and on. Skipping two and taking three leaves 7, 6 and 5.
  window.fetchOffset = 2;
  window.fetchLimit = 3;
  auto page = ctx_->fetch(window);
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0]->integer("record"), 7);
  EXPECT_EQ(page[2]->integer("record"), 5);
  // count() respects the offset and limit: 3, not the 9 people in the table.
  EXPECT_EQ(ctx_->count(window), 3);
  // The Bool is matched against an integer attribute as 1, which records 1 and 8 hold.
  EXPECT_EQ(ctx_->count(FetchRequest("Person", Predicate::equal("isUser", true))), 2);
}

}  // namespace
}  // namespace zuvo::platform::testing
