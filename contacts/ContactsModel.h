#pragma once
// The object model of the contacts store: one Person per address-book person, one Phone per
// number, each number also in its canonical forms and as a hash.

#include <string_view>

#include "platform/store/StoreModel.h"

namespace zuvo {

namespace contacts_model {
inline constexpr std::string_view kPerson = "Person";
inline constexpr std::string_view kPhone = "Phone";

// Person
inline constexpr std::string_view kRecord = "record";
inline constexpr std::string_view kFirstName = "firstName";
inline constexpr std::string_view kLastName = "lastName";
inline constexpr std::string_view kFullName = "fullName";
inline constexpr std::string_view kGroupName = "groupName";
inline constexpr std::string_view kIsZuVOUser = "isZuVOUser";
inline constexpr std::string_view kPhoneRelationship = "phone";

// Phone
inline constexpr std::string_view kFullNumber = "fullNumber";
inline constexpr std::string_view kStrippedNumber = "strippedNumber";
inline constexpr std::string_view kGlobalizedNumber = "globalizedNumber";
inline constexpr std::string_view kGlobalizedNumberHash = "globalizedNumberHash";
inline constexpr std::string_view kIsZuVONumber = "isZuVONumber";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kPersonRelationship = "person";
}  // namespace contacts_model

// The model, version 1. Deleting a Person deletes its Phones; deleting a Phone leaves its Person.
const platform::ObjectModel& contactsObjectModel();

}  // namespace zuvo
