/*
 * Feeds small inline JSON texts to AddressBookDocument::parse and checks the people, settings and
 * record ids that come out, then does the same for append and validUtf8. The tests share no state
 * and touch no files. The result of parse can be empty, so each test that uses a document first
 * makes sure there is one or dereferences a text known to be good. Two rules run through the
 * tests: damage within one person costs only the damaged part, while a text of the wrong overall
 * shape is refused whole.
 */
#include "platform/addressbook/AddressBookDocument.h"

#include <gtest/gtest.h>

namespace zuvo::platform {
namespace {

TEST(AddressBookDocumentTest, ReadsPeopleWithTheirNumbersAndSortsThemById) {
  auto doc = AddressBookDocument::parse(R"({
    "authorization": "denied", "nameOrder": "lastFirst",
    "people": [
      {"id": 7, "firstName": "Bo", "phones": [{"label": "home", "value": "555-0100", "id": 4}]},
      {"id": 3, "lastName": "Ames", "organization": "Acme",
       "emails": [{"label": "work", "value": "a@example.org"}, "b@example.org"],
       "image": "AAEC"}
    ]})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->authorization, AddressBookAuthorizationStatus::Denied);
  EXPECT_EQ(doc->nameFormat, CompositeNameFormat::LastNameFirst);
  ASSERT_EQ(doc->people.size(), 2u);
  // Ames comes second in the text but has id 3 against 7, so sorting puts her first.
  const auto& ames = doc->people[0];
  EXPECT_EQ(ames.recordId, 3);
  EXPECT_EQ(ames.lastName, "Ames");
  EXPECT_FALSE(ames.firstName);
  EXPECT_EQ(ames.organization, "Acme");
  ASSERT_EQ(ames.emailAddresses.size(), 2u);
  EXPECT_EQ(ames.emailAddresses[1].value, "b@example.org");
  // The second address is a bare string with neither label nor id, yet it must still get an
  // identifier of its own.
  EXPECT_NE(ames.emailAddresses[0].identifier, ames.emailAddresses[1].identifier);
  // "AAEC" is base64 for the three bytes 0, 1, 2.
  EXPECT_EQ(ames.imageData, (Bytes{0, 1, 2}));
  EXPECT_EQ(doc->people[1].phoneNumbers.at(0), (AddressBookValue{4, "home", "555-0100"}));

  // What is written reads back the same.
  auto again = AddressBookDocument::parse(doc->toJson());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->people, doc->people);
  EXPECT_EQ(again->nameFormat, doc->nameFormat);
}

TEST(AddressBookDocumentTest, BadIdsGetFreshOnesAboveTheLargest) {
  auto doc = AddressBookDocument::parse(R"([
    {"id": 5, "firstName": "a"}, {"id": 5, "firstName": "b"}, {"firstName": "c"},
    {"id": -2, "firstName": "d"}, {"id": 9999999999, "firstName": "e"}, {"id": "8", "firstName": "f"}])");
  ASSERT_TRUE(doc);
  std::vector<std::int32_t> ids;
  std::vector<std::string> names;
  for (const auto& p : doc->people) {
    ids.push_back(p.recordId);
    names.push_back(*p.firstName);
  }
  // Only the first 5 is a usable id. The duplicate, the missing one, the negative one, the one too
  // large for 32 bits and the quoted "8" are replaced in input order, counting up from 5, so "f"
  // ends with 10 and not 8.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

TEST(AddressBookDocumentTest, RefusesWhatIsNoAddressBook) {
  // The brackets balance, 30001 levels deep, so it is the depth that has to be refused, without
  // exhausting the stack.
  const std::string deep = "[" + std::string(30000, '[') + std::string(30000, ']') + "]";
  for (const std::string& text : {std::string(""), std::string("{"), std::string("42"), std::string("\"people\""),
                                  std::string(R"({"people": 3})"), std::string("\xff\xfe"), deep}) {
    // Declared inside the loop so that a reason left by one text cannot pass for the next.
    std::string why;
    EXPECT_FALSE(AddressBookDocument::parse(text, &why)) << text.substr(0, 20);
    EXPECT_FALSE(why.empty());
  }
  // Wrongly typed fields of one person are left out; the rest stays.
  auto doc = AddressBookDocument::parse(R"([{"id": 1, "firstName": 3, "lastName": "Lee", "phones": "x"}, 17])");
  ASSERT_TRUE(doc);
  // The bare 17 is no person and adds no entry.
  ASSERT_EQ(doc->people.size(), 1u);
  EXPECT_FALSE(doc->people[0].firstName);
  EXPECT_EQ(doc->people[0].lastName, "Lee");
  EXPECT_TRUE(doc->people[0].phoneNumbers.empty());
}

TEST(AddressBookDocumentTest, AppendedPeopleGetIdsAboveEveryOther) {
  AddressBookDocument doc = *AddressBookDocument::parse(R"([{"id": 40, "firstName": "a"}])");
  AddressBookPerson p;
  p.recordId = 2;  // ignored
  p.firstName = "new";
  doc.append({p, p});
  ASSERT_EQ(doc.people.size(), 3u);
  EXPECT_EQ(doc.people[1].recordId, 41);
  EXPECT_EQ(doc.people[2].recordId, 42);
}

TEST(AddressBookDocumentTest, InvalidUtf8IsReplaced) {
  EXPECT_EQ(validUtf8("ok \xc3\xa9"), "ok \xc3\xa9");
  // Each rejected byte gets its own U+FFFD, so the three bytes of a surrogate below give three
  // marks and not one.
  EXPECT_EQ(validUtf8("a\xff"), "a\xEF\xBF\xBD");
  EXPECT_EQ(validUtf8("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong "/"
  EXPECT_EQ(validUtf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(validUtf8("\xe2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // cut short
}

}  // namespace
}  // namespace zuvo::platform
