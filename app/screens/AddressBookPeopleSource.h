#pragma once
// The people picker's list from the address book: each person with its numbers and e-mail
// addresses, in the book's order (record ids), read afresh whenever a picker opens.

#include <memory>
#include <vector>

#include "platform/addressbook/AddressBookSource.h"
#include "platform/ui/PeoplePickerDataSource.h"

namespace zuvo {

class AddressBookPeopleSource : public platform::ui::PeoplePickerDataSource {
public:
  explicit AddressBookPeopleSource(std::shared_ptr<platform::AddressBookSource> book) : book_(std::move(book)) {}
  std::vector<platform::ui::PickerPerson> people() override;

  static platform::ui::PickerPerson toPickerPerson(const platform::AddressBookPerson& person);

private:
  std::shared_ptr<platform::AddressBookSource> book_;
};

}  // namespace zuvo
