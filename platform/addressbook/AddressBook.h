#pragma once
// A handle on the address book. A handle shows the people as they were when it was made or last
// reverted; revert() brings it up to date (the change callback is the sign to do so). Handles are
// cheap: they share the book's people until it changes. A handle may be used from any thread;
// its change callbacks run on the main run loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/addressbook/AddressBookSource.h"

namespace zuvo::platform {

class AddressBook : public std::enable_shared_from_this<AddressBook> {
public:
  using People = AddressBookSource::People;
  using PeopleSnapshot = AddressBookSource::Snapshot;
  using ChangeCallback = std::function<void(AddressBook& changed)>;

  // A handle on `source` (the process-wide one when null).
  static std::shared_ptr<AddressBook> create(std::shared_ptr<AddressBookSource> source = nullptr);
  ~AddressBook();
  AddressBook(const AddressBook&) = delete;
  AddressBook& operator=(const AddressBook&) = delete;

  static AddressBookAuthorizationStatus authorizationStatus(const std::shared_ptr<AddressBookSource>& source = nullptr);
  // Asks for access; `completion(granted)` runs on a thread of the platform's choosing.
  void requestAccess(std::function<void(bool granted)> completion);

  // `callback` runs on the main run loop, with this handle, after each change of the book. It is
  // dropped with the handle.
  void registerExternalChangeCallback(ChangeCallback callback);
  void unregisterExternalChangeCallbacks();
  // Shows the book as it is now.
  void revert();

  // All people, sorted by record id ascending (shared, never changed).
  PeopleSnapshot copyArrayOfAllPeople();
  std::size_t personCount() const;
  std::optional<AddressBookPerson> personWithRecordId(std::int32_t recordId) const;
  CompositeNameFormat compositeNameFormat() const;
  // The person's picture at full size or as a thumbnail; nothing when the person or picture is not there.
  std::optional<Bytes> imageData(std::int32_t recordId, bool fullSize) const;

  const std::shared_ptr<AddressBookSource>& source() const { return source_; }

private:
  explicit AddressBook(std::shared_ptr<AddressBookSource> source);

  const std::shared_ptr<AddressBookSource> source_;
  mutable std::mutex mutex_;
  PeopleSnapshot people_;
  std::vector<AddressBookSource::CallbackId> callbacks_;
};

}  // namespace zuvo::platform
