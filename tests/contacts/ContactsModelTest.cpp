/*
 * Checks the object model behind the stored contacts, first as a description and then in use. One
 * test looks up each attribute by entity and name and compares its type. The other saves a person
 * with one phone through one context, queries them through a second context on the same
 * coordinator, and then deletes the person.
 */
#include "contacts/ContactsModel.h"

#include <gtest/gtest.h>

#include "contacts/Md5HexString.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

using namespace contacts_model;
using platform::AttributeType;

TEST(ContactsModelTest, EntitiesCarryTheAttributesTheContactsCodeUses) {
  const platform::ObjectModel& model = contactsObjectModel();
  ASSERT_TRUE(model.isValid()) << model.error();
  struct Row {
    std::string_view entity, attribute;
    AttributeType type;
  };
  // The two flags for service users and numbers are integers, not booleans, so a reader can tell a
  // missing value from 0.
  const Row rows[] = {
      {kPerson, kRecord, AttributeType::Int},           {kPerson, kFirstName, AttributeType::Text},
      {kPerson, kLastName, AttributeType::Text},        {kPerson, kFullName, AttributeType::Text},
      {kPerson, kGroupName, AttributeType::Text},       {kPerson, kIsZuVOUser, AttributeType::Int},
      {kPhone, kFullNumber, AttributeType::Text},       {kPhone, kStrippedNumber, AttributeType::Text},
      {kPhone, kGlobalizedNumber, AttributeType::Text}, {kPhone, kGlobalizedNumberHash, AttributeType::Text},
      {kPhone, kIsZuVONumber, AttributeType::Int},      {kPhone, kType, AttributeType::Text},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.entity) + "." + std::string(r.attribute));
    const platform::Entity* e = model.entity(r.entity);
    // The pointer is used on the next line, so a missing entity has to end the test here.
    ASSERT_TRUE(e);
    const platform::Attribute* a = e->attribute(r.attribute);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->type, r.type);
  }
  EXPECT_TRUE(model.entity(kPerson)->relationship(kPhoneRelationship)->toMany);
  EXPECT_FALSE(model.entity(kPhone)->relationship(kPersonRelationship)->toMany);
}

// The lookups the contacts code makes: by stripped number, by hash, and "ANY phone" by record.
TEST(ContactsModelTest, StoreAnswersTheContactsLookups) {
  zuvo::testing::TempDir dir;
  // The directory is declared before the coordinator and the contexts, so it is destroyed after
  // them.
  auto coordinator = platform::PersistentStoreCoordinator::open(contactsObjectModel(), dir / "ZuVO.sqlite");
  ASSERT_TRUE(coordinator);
  auto ctx = platform::ObjectContext::create(coordinator);
  auto person = ctx->insertObject(kPerson);
  person->setValue(kRecord, platform::Value(42));
  person->setValue(kFirstName, platform::Value("Ann"));
  person->setValue(kLastName, platform::Value("Lee"));
  auto phone = ctx->insertObject(kPhone);
  phone->setValue(kFullNumber, platform::Value("+1 555 123 4567"));
  phone->setValue(kStrippedNumber, platform::Value("5551234567"));
  phone->setValue(kGlobalizedNumber, platform::Value("us#5551234567"));
  std::string hash = md5HexString("us#5551234567");
  // The lookup below uses a lower-case literal, so the digest is lowered before it is stored.
  for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  phone->setValue(kGlobalizedNumberHash, platform::Value(hash));
  // The link is set from the phone's side only; the search through the person's phones further
  // down depends on the inverse being filled in from it.
  phone->setToOne(kPersonRelationship, person);
  ASSERT_TRUE(ctx->save());

  // This context shares only the coordinator with the first, so what it finds has gone through
  // save().
  auto other = platform::ObjectContext::create(coordinator);
  platform::FetchRequest byNumber(std::string(kPhone),
                                  platform::Predicate::equal(std::string(kStrippedNumber), "5551234567"));
  // With a limit of one, the size check below shows that a match exists, not that it is the only
  // one.
  byNumber.fetchLimit = 1;
  auto found = other->fetch(byNumber);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->toOne(kPersonRelationship)->text(kLastName), "Lee");

  // The literal stands apart from md5HexString, so a change in how hashes are made shows up here
  // instead of agreeing with itself.
  EXPECT_EQ(other->count(platform::FetchRequest(
                std::string(kPhone), platform::Predicate::in(std::string(kGlobalizedNumberHash),
                                                             {platform::Value("3b662ef0f076b112589c690b803dd700")}))),
            1);
  // Both conditions must hold for the same person: record 42, and at least one phone with this
  // globalized number.
  EXPECT_EQ(
      other->count(platform::FetchRequest(
          std::string(kPerson),
          platform::Predicate::equal(std::string(kRecord), 42) &&
              platform::Predicate::any(std::string(kPhoneRelationship),
                                       platform::Predicate::equal(std::string(kGlobalizedNumber), "us#5551234567")))),
      1);
  // Deleting the person takes its numbers with it.
  ASSERT_TRUE(other->deleteObject(other->fetch(platform::FetchRequest(std::string(kPerson)))[0]));
  ASSERT_TRUE(other->save());
  // The test deletes no phone itself, so a count of zero can only come from the person's deletion
  // reaching its phones.
  EXPECT_EQ(other->count(platform::FetchRequest(std::string(kPhone))), 0);
}

}  // namespace
}  // namespace zuvo
