#pragma once
// The fetches and deletes of the contacts store, each with bound values only. A failed fetch
// counts as an empty result.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/ObjectContext.h"

namespace zuvo::contacts_store {

// Every Person, sorted by record ascending.
std::vector<platform::ObjectPtr> fetchAllPeople(platform::ObjectContext& context);
// The Phones with a hash, sorted by globalizedNumber; from `offset` at most 100 of them, or all of
// them when the offset is negative.
std::vector<platform::ObjectPtr> fetchGlobalizedNumbers(platform::ObjectContext& context, std::int64_t offset);
// Deletes every object of the entity in the context (no save).
void deleteAllObjects(std::string_view entity, platform::ObjectContext& context);

std::vector<platform::ObjectPtr> phonesWithHash(platform::ObjectContext& context, const std::string& hash);
std::vector<platform::ObjectPtr> phonesWithGlobalizedNumber(platform::ObjectContext& context,
                                                            const std::string& globalizedNumber);
// One Phone with that stripped number (any one when several have it), or nullptr.
platform::ObjectPtr phoneWithStrippedNumber(platform::ObjectContext& context, const std::string& strippedNumber);
platform::ObjectPtr personWithRecord(platform::ObjectContext& context, std::int32_t record);
platform::ObjectPtr personWithRecordAndNumber(platform::ObjectContext& context, std::int32_t record,
                                              const std::string& globalizedNumber);
std::int64_t countServiceUsers(platform::ObjectContext& context);

// Sets isZuVONumber of the Phone and isZuVOUser of its Person to 1. False when it was set already.
bool markPhoneAsServiceUser(const platform::ObjectPtr& phone);

}  // namespace zuvo::contacts_store
