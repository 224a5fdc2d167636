#pragma once
// The people the people picker lists. The address book backs it; tests give a fixed list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zuvo::platform::ui {

enum class PersonProperty { Phone, Email, Date, Other };

struct PersonEntry {
  PersonProperty property = PersonProperty::Phone;
  int identifier = 0;  // unique within the person
  std::string label;   // "mobile", "home", ...
  std::string value;   // the number as written, the address, ...
};

struct PickerPerson {
  std::int32_t recordId = 0;
  std::string firstName;
  std::string lastName;
  std::vector<PersonEntry> entries;

  std::string displayName() const;
  std::vector<const PersonEntry*> phoneNumbers() const;
  const PersonEntry* entry(int identifier) const;
};

class PeoplePickerDataSource {
public:
  virtual ~PeoplePickerDataSource() = default;
  virtual std::vector<PickerPerson> people() = 0;
};

// A fixed list (tests, and until the address book is installed).
class StaticPeopleSource : public PeoplePickerDataSource {
public:
  explicit StaticPeopleSource(std::vector<PickerPerson> people = {}) : people_(std::move(people)) {}
  std::vector<PickerPerson> people() override { return people_; }

private:
  std::vector<PickerPerson> people_;
};

}  // namespace zuvo::platform::ui
