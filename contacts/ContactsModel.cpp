/*
 * Describes the contacts store as two linked entities, a person with many phones and a phone with
 * one person. Each relationship names the other as its inverse, so a renamed or removed one must
 * be changed on both sides.
 */
#include "contacts/ContactsModel.h"

namespace zuvo {

const platform::ObjectModel& contactsObjectModel() {
  using namespace contacts_model;
  using platform::AttributeType;
  // Built on the first call, which C++ makes thread-safe for a local static; the returned
  // reference stays valid from then on.
  static const platform::ObjectModel model = [] {
    platform::Entity person;
    person.name = kPerson;
    person.attributes = {
        {std::string(kRecord), AttributeType::Int, /*indexed=*/true, /*searchable=*/false},
        {std::string(kFirstName), AttributeType::Text, false, /*searchable=*/true},
        {std::string(kLastName), AttributeType::Text, false, true},
        {std::string(kFullName), AttributeType::Text, false, true},
        {std::string(kGroupName), AttributeType::Text, false, false},
        {std::string(kIsZuVOUser), AttributeType::Int, true, false},
    };
    // Cascade makes the phones go when their person is deleted.
    person.relationships = {{std::string(kPhoneRelationship), std::string(kPhone), /*toMany=*/true,
                             std::string(kPersonRelationship), platform::DeleteRule::Cascade}};

    platform::Entity phone;
    phone.name = kPhone;
    // The two flags read as in the first entity, indexed and then searchable. The stripped and
    // globalized numbers and the hash are indexed, the number as written is not.
    phone.attributes = {
        {std::string(kFullNumber), AttributeType::Text, false, false},
        {std::string(kStrippedNumber), AttributeType::Text, true, false},
        {std::string(kGlobalizedNumber), AttributeType::Text, true, false},
        {std::string(kGlobalizedNumberHash), AttributeType::Text, true, false},
        {std::string(kIsZuVONumber), AttributeType::Int, false, false},
        {std::string(kType), AttributeType::Text, false, false},
    };
    // Nullify is the gentler direction: deleting a phone only removes the link and leaves the
    // person in place.
    phone.relationships = {{std::string(kPersonRelationship), std::string(kPerson), /*toMany=*/false,
                            std::string(kPhoneRelationship), platform::DeleteRule::Nullify}};
    return platform::ObjectModel(1, {person, phone});
  }();
  return model;
}

}  // namespace zuvo
