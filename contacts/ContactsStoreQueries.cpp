/*
 * Turns each question to the contacts store into a fetch request on the caller's context, made of
 * an entity name, usually a predicate and, where needed, a sort order or a limit. The
 * single-object lookups ask for at most one row and return nullptr for an empty result, which
 * therefore also stands for a failed fetch. Nothing is saved here: deletions and service-user
 * marks stay pending in the context until the caller saves it.
 */
#include "contacts/ContactsStoreQueries.h"

#include "contacts/ContactsModel.h"

namespace zuvo::contacts_store {

using namespace contacts_model;
using platform::FetchRequest;
using platform::Predicate;
using platform::Value;

std::vector<platform::ObjectPtr> fetchAllPeople(platform::ObjectContext& context) {
  FetchRequest request{std::string(kPerson)};
  request.sortDescriptors = {{std::string(kRecord), true}};
  // The sync walks every person's numbers: they come in one query with the people.
  request.relationshipKeyPathsForPrefetching = {std::string(kPhoneRelationship)};
  return context.fetch(request);
}

std::vector<platform::ObjectPtr> fetchGlobalizedNumbers(platform::ObjectContext& context, std::int64_t offset) {
  // Comparing with an empty Value leaves out the Phones that have no hash.
  FetchRequest request{std::string(kPhone), Predicate::notEqual(std::string(kGlobalizedNumberHash), Value())};
  request.sortDescriptors = {{std::string(kGlobalizedNumber), true}};
  // Offset 0 gives the first 100 Phones and offset 100 the next 100, both cut from the same sorted
  // order; -1 sets neither offset nor limit.
  if (offset >= 0) {
    request.fetchOffset = offset;
    request.fetchLimit = 100;
  }
  return context.fetch(request);
}

void deleteAllObjects(std::string_view entity, platform::ObjectContext& context) { context.deleteAllObjects(entity); }

// Pass the hash in lower case, as phoneFormsFor makes it. Several Phones can match, since
// different people may share a number.
std::vector<platform::ObjectPtr> phonesWithHash(platform::ObjectContext& context, const std::string& hash) {
  return context.fetch(FetchRequest{std::string(kPhone), Predicate::equal(std::string(kGlobalizedNumberHash), hash)});
}

std::vector<platform::ObjectPtr> phonesWithGlobalizedNumber(platform::ObjectContext& context,
                                                            const std::string& globalizedNumber) {
  return context.fetch(
      FetchRequest{std::string(kPhone), Predicate::equal(std::string(kGlobalizedNumber), globalizedNumber)});
}

platform::ObjectPtr phoneWithStrippedNumber(platform::ObjectContext& context, const std::string& strippedNumber) {
  FetchRequest request{std::string(kPhone), Predicate::equal(std::string(kStrippedNumber), strippedNumber)};
  request.fetchLimit = 1;
  auto found = context.fetch(request);
  return found.empty() ? nullptr : found.front();
}

platform::ObjectPtr personWithRecord(platform::ObjectContext& context, std::int32_t record) {
  FetchRequest request{std::string(kPerson), Predicate::equal(std::string(kRecord), record)};
  request.fetchLimit = 1;
  auto found = context.fetch(request);
  return found.empty() ? nullptr : found.front();
}

platform::ObjectPtr personWithRecordAndNumber(platform::ObjectContext& context, std::int32_t record,
                                              const std::string& globalizedNumber) {
  // The second condition holds as soon as one of the person's Phones has the number, so a person
  // with three numbers is found by each of them.
  FetchRequest request{std::string(kPerson),
                       Predicate::equal(std::string(kRecord), record) &&
                           Predicate::any(std::string(kPhoneRelationship),
                                          Predicate::equal(std::string(kGlobalizedNumber), globalizedNumber))};
  request.fetchLimit = 1;
  auto found = context.fetch(request);
  return found.empty() ? nullptr : found.front();
}

std::int64_t countServiceUsers(platform::ObjectContext& context) {
  // Counts people, not numbers: a person with two service numbers counts once.
  return context.count(FetchRequest{std::string(kPerson), Predicate::equal(std::string(kIsZuVOUser), 1)});
}

bool markPhoneAsServiceUser(const platform::ObjectPtr& phone) {
  bool changed = false;
  // An unset flag reads as 0 and is treated like a cleared one. Writing only on a difference
  // leaves an already marked object untouched.
  if (phone->integer(kIsZuVONumber).value_or(0) != 1) {
    phone->setValue(kIsZuVONumber, Value(1));
    changed = true;
  }
  // A Phone without a Person is still marked itself. The two flags are checked separately, so a
  // marked Phone whose Person is not yet marked still returns true.
  if (auto person = phone->toOne(kPersonRelationship)) {
    if (person->integer(kIsZuVOUser).value_or(0) != 1) {
      person->setValue(kIsZuVOUser, Value(1));
      changed = true;
    }
  }
  return changed;
}

}  // namespace zuvo::contacts_store
