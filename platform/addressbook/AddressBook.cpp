/*
 * Gives callers a stable view of the address book by holding a shared snapshot of its people.
 * Lookups read that snapshot under the mutex, and revert() replaces the pointer rather than
 * editing the people, so lists already handed out stay as they were. Access requests, name order
 * and change callbacks go to the source.
 */
#include "platform/addressbook/AddressBook.h"

#include <algorithm>

namespace zuvo::platform {

// source_ is declared before people_ and so is initialised first; the snapshot is taken through
// it.
AddressBook::AddressBook(std::shared_ptr<AddressBookSource> source)
    : source_(std::move(source)), people_(source_->snapshot()) {}

std::shared_ptr<AddressBook> AddressBook::create(std::shared_ptr<AddressBookSource> source) {
  if (!source) source = AddressBookSource::shared();
  // The constructor is private, which rules out make_shared. A shared owner is needed because
  // registering a callback relies on weak_from_this().
  return std::shared_ptr<AddressBook>(new AddressBook(std::move(source)));
}

AddressBook::~AddressBook() { unregisterExternalChangeCallbacks(); }

AddressBookAuthorizationStatus AddressBook::authorizationStatus(const std::shared_ptr<AddressBookSource>& source) {
  return (source ? source : AddressBookSource::shared())->authorizationStatus();
}

void AddressBook::requestAccess(std::function<void(bool granted)> completion) {
  source_->requestAccess(std::move(completion));
}

void AddressBook::registerExternalChangeCallback(ChangeCallback callback) {
  // A strong reference would let the source's callback keep this handle alive, and its destructor,
  // which removes the callback, would never run.
  std::weak_ptr<AddressBook> weak = weak_from_this();
  const auto id = source_->addChangeCallback([weak, callback = std::move(callback)] {
    if (auto self = weak.lock()) callback(*self);
  });
  std::lock_guard lock(mutex_);
  callbacks_.push_back(id);
}

void AddressBook::unregisterExternalChangeCallbacks() {
  std::vector<AddressBookSource::CallbackId> ids;
  {
    std::lock_guard lock(mutex_);
    // The ids are taken out under the lock and removed after it is released, so the source is not
    // called with mutex_ held. A second call finds an empty list and does nothing.
    ids.swap(callbacks_);
  }
  for (auto id : ids) source_->removeChangeCallback(id);
}

void AddressBook::revert() {
  // Taken before locking, so readers are not held up while the source makes its snapshot.
  auto now = source_->snapshot();
  std::lock_guard lock(mutex_);
  people_ = std::move(now);
}

AddressBook::PeopleSnapshot AddressBook::copyArrayOfAllPeople() {
  source_->willCopyPeople();
  std::lock_guard lock(mutex_);
  return people_;
}

std::size_t AddressBook::personCount() const {
  std::lock_guard lock(mutex_);
  return people_->size();
}

std::optional<AddressBookPerson> AddressBook::personWithRecordId(std::int32_t recordId) const {
  std::lock_guard lock(mutex_);
  // Binary search, correct only while the people are sorted by ascending id. It finds the first id
  // not below the wanted one, which may be a larger id, hence the equality test after it.
  auto it = std::lower_bound(people_->begin(), people_->end(), recordId,
                             [](const AddressBookPerson& p, std::int32_t id) { return p.recordId < id; });
  if (it == people_->end() || it->recordId != recordId) return std::nullopt;
  return *it;
}

CompositeNameFormat AddressBook::compositeNameFormat() const { return source_->compositeNameFormat(); }

std::optional<Bytes> AddressBook::imageData(std::int32_t recordId, bool fullSize) const {
  auto person = personWithRecordId(recordId);
  if (!person) return std::nullopt;
  return fullSize ? person->imageData : person->thumbnailData;
}

}  // namespace zuvo::platform
