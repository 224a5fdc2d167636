#pragma once
// The address book behind every handle of the process: the people (sorted by record id), the
// user's access decision, the name order, and the callbacks told about changes. It is backed by a
// JSON file (AddressBookDocument) or, for tests, by memory only. Thread-safe.
//
// Changes of the people (a reload that found other people, an import, setPeople) are told to every
// change callback on the main run loop, after the change.
//
// Access: the status comes from the file's "authorization" when it has one, else it starts as not
// determined; a request while not determined is answered with the configured answer (granted unless
// a test says otherwise), remembered for the process, and completed on a thread of its own.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/addressbook/AddressBookPerson.h"

namespace zuvo::platform {

class AddressBookFileWatcher;
class RunLoop;

class AddressBookSource : public std::enable_shared_from_this<AddressBookSource> {
public:
  using People = std::vector<AddressBookPerson>;
  using Snapshot = std::shared_ptr<const People>;
  using CallbackId = std::uint64_t;

  // Empty, in memory only.
  static std::shared_ptr<AddressBookSource> createInMemory();
  // Backed by `file`, read now (an absent file is an empty book).
  static std::shared_ptr<AddressBookSource> createForFile(std::filesystem::path file);

  // The process-wide source: on first use, backed by the current home folder's addressbook.json.
  static std::shared_ptr<AddressBookSource> shared();
  static void setShared(std::shared_ptr<AddressBookSource> source);

  ~AddressBookSource();
  AddressBookSource(const AddressBookSource&) = delete;
  AddressBookSource& operator=(const AddressBookSource&) = delete;

  // The people as they are now.
  Snapshot snapshot() const;
  CompositeNameFormat compositeNameFormat() const;
  AddressBookAuthorizationStatus authorizationStatus() const;
  // Asks for access. `completion(granted)` runs on a new thread, also when the decision was made
  // before.
  void requestAccess(std::function<void(bool granted)> completion);

  // --- the file ---
  const std::optional<std::filesystem::path>& file() const { return file_; }
  // False while the file has never been read (it exists but is damaged or cannot be read): the
  // people are then unknown, not none, and nothing may be concluded from the empty list. True for a
  // book in memory and once the file was read or found absent.
  bool isLoaded() const;
  // Reads the file again. An absent file is an empty book; an unreadable or malformed one leaves the
  // book as it was (false, with a log line). True when the file was read.
  bool reload();
  // Watches the file (inotify on its folder) from `loop`: each write, rename or removal reloads.
  bool startWatching(RunLoop& loop);
  void stopWatching();
  // Adds the people of vCard text to the file with fresh record ids, remembering the text's digest
  // so the same text is imported once, then reloads. The number added (0 when the text was
  // imported before); nullopt when the file is malformed or cannot be written (left as it was).
  std::optional<std::size_t> importVCard(std::string_view text);

  // --- change callbacks (run on the main run loop) ---
  CallbackId addChangeCallback(std::function<void()> callback);
  void removeChangeCallback(CallbackId id);

  // --- for handles ---
  // Counts one copy of all people, waiting first while copies are held.
  void willCopyPeople();

  // --- test hooks ---
  // Replaces the people (ids made usable, sorted) and tells the callbacks. Memory only: the file
  // is not written.
  void setPeople(People people);
  void setAuthorizationStatus(AddressBookAuthorizationStatus status);
  void setAccessAnswer(bool grant);
  void setCompositeNameFormat(CompositeNameFormat format);
  // While held, every copy of all people waits (a latch): a test can stop a sync mid-way.
  void holdCopies();
  void releaseCopies();
  // Waits up to `realSeconds` until at least `count` copies wait in the latch.
  bool waitForHeldCopies(std::size_t count, double realSeconds) const;
  std::size_t copyCount() const;
  std::size_t accessRequestCount() const;
  std::size_t changeCount() const;

private:
  explicit AddressBookSource(std::optional<std::filesystem::path> file);
  bool reloadLocked();  // fileMutex_ held
  void replacePeople(People people, std::unique_lock<std::mutex>& lock);
  void notifyChanged();

  const std::optional<std::filesystem::path> file_;
  std::mutex fileMutex_;  // serialises reads and writes of the file; taken before mutex_

  mutable std::mutex mutex_;
  mutable std::condition_variable latchChanged_;
  Snapshot people_;
  CompositeNameFormat nameFormat_ = CompositeNameFormat::FirstNameFirst;
  AddressBookAuthorizationStatus status_ = AddressBookAuthorizationStatus::NotDetermined;
  bool accessAnswer_ = true;
  bool loaded_ = false;
  bool unreadableSinceStart_ = false;
  bool copiesHeld_ = false;
  std::size_t copiesWaiting_ = 0;
  std::size_t copies_ = 0;
  std::size_t accessRequests_ = 0;
  std::size_t changes_ = 0;
  std::map<CallbackId, std::shared_ptr<std::function<void()>>> callbacks_;
  CallbackId nextCallback_ = 1;
  std::unique_ptr<AddressBookFileWatcher> watcher_;
};

}  // namespace zuvo::platform
