#pragma once
// The messages a picker sends to whoever opened it. The opener is held weakly as a plain screen; a
// message goes to it only when it answers that message (derives from the matching interface).

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/InterfaceOwner.h"

namespace zuvo {

// Answers the picked person: first name, last name and the phone number as the address book has it.
class PersonPickerReceiver {
public:
  virtual ~PersonPickerReceiver() = default;
  virtual void didSelectPerson(const std::vector<std::string>& person) = 0;
};

// Answers the start of a contacts refresh (the picker closed for it).
class ContactsUpdateReceiver {
public:
  virtual ~ContactsUpdateReceiver() = default;
  virtual void contactsUpdateStarted() = 0;
};

// The opener of a picker, held without owning it.
using PickerDelegate = std::weak_ptr<platform::ui::InterfaceOwner>;

// The opener as a receiver of the message, or nullptr when it is gone or does not answer it.
template <class Receiver>
std::shared_ptr<Receiver> pickerReceiver(const PickerDelegate& delegate) {
  return std::dynamic_pointer_cast<Receiver>(delegate.lock());
}

}  // namespace zuvo
