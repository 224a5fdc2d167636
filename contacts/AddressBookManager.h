#pragma once
// The contacts store kept in step with the address book, and the lookup of which contacts use the
// service. One process-wide manager (instance()); tests make their own with create().
//
// - Authorisation: asked once per installation ("addressBookGranted"); once granted, the address
//   book's changes start a sync (at most one waits behind a running one).
// - Full import (initAddressBook): replaces every Person and Phone with the address book's people,
//   then takes over an older client's favourites once and runs a lookup of all numbers. A first
//   import asked for while another one waits for the lock, or runs on the same address book and
//   identity, is that one: start-up asks from several places and imports once.
// - Sync (syncContacts): merges the address book (sorted by record id) with the stored people
//   (sorted by record): fills the matched, adds the new ones at the end, deletes the gone ones;
//   a new person below a stored record falls back to a full import. New numbers are looked up
//   singly.
// - Lookups: all hashed numbers in batches of 100 (all requests at once), or one number. Each
//   answer is applied to the hashes its own request carried, so a store that changed meanwhile is
//   still marked right. Users found by the first lookup of all numbers, and by single lookups, get
//   a chat (ContactsChats). A first lookup that sent nothing (no numbers stored) or whose request
//   failed is not counted as done: the next import or startFirstLookupIfDue() runs it again (the
//   chats it makes are found, not doubled, when it repeats).
// - Every import, sync, batching and answer runs under one lock (not re-entrant);
//   isAddressBookActivityDone() tells whether it is free. "DID_FINISH_CONTACT_UPDATE_NOTIFICATION"
//   tells the screens that a sync or an answer (or a failed request) is over.
//
// Threads: import, sync and lookups run on background threads (the caller's, or one started per
// sync and per answer), each with its own store context; the change callbacks, the authorisation
// and the access alert run on the main thread; transport completions arrive there too. The own
// number and country are read when the manager is made and again at the start of every full import
// and every lookup of all numbers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/BackgroundWork.h"
#include "contacts/ContactAccessAlert.h"
#include "contacts/ContactLookupTransport.h"
#include "contacts/ContactsChats.h"
#include "contacts/ContactsDirectory.h"
#include "contacts/ContactsStore.h"
#include "contacts/PhoneForms.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/foundation/NotificationCenter.h"

namespace zuvo {

inline constexpr std::string_view kDidFinishContactUpdateNotification = "DID_FINISH_CONTACT_UPDATE_NOTIFICATION";

class AddressBookManager : public std::enable_shared_from_this<AddressBookManager> {
public:
  static constexpr std::string_view kAddressBookGrantedKey = "addressBookGranted";
  static constexpr std::string_view kFinishedFirstAddressBookImportKey = "finishedFirstAddressBookImportPref";
  static constexpr std::string_view kFirstZuvoContactImportKey = "firstZuvoContactImportPref";
  static constexpr std::string_view kHasZuvoContactKey = "hasZuvoContactPref";

  static constexpr std::string_view kEventGranted = "Contacts - Granted";
  static constexpr std::string_view kEventDenied = "Contacts - Denied";
  static constexpr std::string_view kEventSubsequentGranted = "Contacts - SubsequentAddressBookStateGranted";
  static constexpr std::string_view kEventSubsequentDenied = "Contacts - SubsequentAddressBookStateDenied";

  static constexpr std::int64_t kLookupBatchSize = 100;

  struct Dependencies {
    // Without a store every operation on it does nothing (and the screens are told it is over).
    std::shared_ptr<ContactsStore> store;
    std::shared_ptr<platform::AddressBookSource> addressBook;    // the process-wide one when null
    std::shared_ptr<ContactLookupTransport> lookupTransport;     // HTTPS to the lookup host when null
    std::shared_ptr<ContactsChats> chats;                        // the installed one when null
    std::shared_ptr<ContactAccessAlertPresenter> accessAlert;    // a log line when null
    platform::NotificationCenter* notificationCenter = nullptr;  // the default centre when null
  };

  // A manager of its own; it asks for authorisation at once.
  static std::shared_ptr<AddressBookManager> create(Dependencies dependencies);
  // What the process-wide manager is made with; takes effect only before its first use.
  static void configureShared(Dependencies dependencies);
  // The process-wide manager, made once on first use (thread-safe).
  static AddressBookManager& instance();
  static std::shared_ptr<AddressBookManager> instancePtr();

  ~AddressBookManager();
  AddressBookManager(const AddressBookManager&) = delete;
  AddressBookManager& operator=(const AddressBookManager&) = delete;

  // --- authorisation ---
  void requestAuthorization();
  bool accessGranted() const { return accessGranted_.load(); }
  // Runs `work` on the main run loop once access is granted (at its next turn when it is already).
  void whenAccessGranted(std::function<void()> work);
  void showContactAccessAlertIfNeeded();

  // --- import and sync (background threads) ---
  // 1 for the first import; anything else refreshes.
  void initAddressBook(int flag);
  // initAddressBook(flag) on a background thread of the manager (the screens' refresh).
  void initAddressBookInBackground(int flag) {
    work_.start("contacts-import", [self = shared_from_this(), flag] { self->initAddressBook(flag); });
  }
  void syncContacts();
  // The contacts work at start, on a thread of the manager once access is granted: a sync when a
  // full import finished before, else the first full import.
  void startUpContactsWork();
  // The first lookup of all numbers on a thread of the manager, when it is due (the full import
  // finished, the lookup never succeeded, access was asked for) and the store is idle. True when
  // it was started.
  bool startFirstLookupIfDue();
  // Whether the address book's people are known (its file was read); logs when not.
  bool addressBookReadable() const;
  bool isAddressBookActivityDone();
  // Adds one address-book person (with single lookups for its numbers) and saves.
  void addPerson(const platform::AddressBookPerson& person);
  void markNumberAsZuvo(const std::string& globalizedNumber);
  std::optional<platform::Bytes> getImageFromAddressBook(std::int32_t recordId, bool fullSize);
  // The store file was damaged or foreign and was replaced by an empty one: the next sync imports
  // the address book in full again.
  void storeWasRecreated();
  // Empties the contacts store: every Person and Phone goes, in one save that the main context
  // merges (the file stays where it is: contexts keep their connections to it open, and would go
  // on reading a deleted file). The next sync then imports the address book in full again.
  // Failures are logged and otherwise ignored.
  void deletePersistentStore();

  // --- change callbacks (main thread) ---
  void addressBookChanged(platform::AddressBook& changed);
  void editableAddressBookChanged(platform::AddressBook& changed);

  // --- the lookup service ---
  // true: the first lookup of all numbers (chats for users found); false: a refreshing one.
  void getZuvoContacts(bool firstLookup);
  // Builds and sends one request. `refresh` true sends "refresh" 0 (first lookups and single ones).
  void generateZuvoHttpRequest(std::int64_t batch, std::vector<std::string> values, bool refresh,
                               std::optional<std::string> singleNumber);
  // The handlers of one answer (on their own background thread). `hashes` are the request's.
  void handleZuvoMultipleContactLookup(const std::string& body, bool refresh, const std::optional<std::string>& own,
                                       const std::vector<std::string>& hashes);
  void handleZuvoSingleContactLookup(const std::string& body, bool refresh, const std::optional<std::string>& own,
                                     const std::string& singleNumber);

  // The store the manager works on (the screens read it on the main thread).
  const std::shared_ptr<ContactsStore>& store() const { return deps_.store; }

  // --- names (any thread) ---
  const ContactsDirectory& directory() const { return directory_; }
  // The class operations: the process-wide manager's directory.
  static std::string getFullNameFromFirstName(const std::string& first, const std::string& last);
  static platform::ObjectPtr lookupPhoneNumber(const std::string& strippedNumber);
  static std::optional<std::string> lookupPhoneNumberAsFullName(const std::string& strippedNumber);
  static std::size_t numberOfZuVoContacts();
  static platform::ObjectPtr lookupRecord(std::int32_t record);
  static std::optional<std::string> lookupRecordAsFullName(std::int32_t record);
  static platform::ObjectPtr lookupRecord(std::int32_t record, const std::string& globalizedNumber);
  static std::optional<std::string> lookupRecordWithPhoneNumberAsFullName(std::int32_t record,
                                                                          const std::string& globalizedNumber);

  // --- for tests and the application's shutdown ---
  OwnIdentity ownIdentity() const;
  bool syncInProgress() const { return syncInProgress_.load(); }
  bool changePending() const { return changePending_.load(); }
  // Waits (real time) until every background thread this manager started has ended.
  bool waitForBackgroundWork(double realSeconds) const { return work_.waitForIdle(realSeconds); }
  std::size_t backgroundThreadsStarted() const { return work_.started(); }
  bool firstImportWaiting() {
    std::lock_guard state(importStateMutex_);
    return firstImportWaiting_;
  }

private:
  explicit AddressBookManager(Dependencies dependencies);
  void start();

  void completeAuthorization();
  void registerChangeCallbacks();
  void refreshIdentity();
  void postDidFinish();
  platform::NotificationCenter& center() const;
  std::shared_ptr<ContactsChats> chats() const;

  struct FillContext;
  struct StoredPerson;  // a stored person as the sync reads it, without store objects
  struct StoredRecord;  // what the sync's merge keeps of each stored person
  // Every stored person in record order, each compared while it is read with the address-book
  // person the merge will pair it with (`people` is sorted by record). False when the store
  // could not be read.
  static bool storedRecords(platform::ObjectContext& context,
                            const std::vector<const platform::AddressBookPerson*>& people, const FillContext& fill,
                            std::vector<StoredRecord>& out);
  static bool fillWouldChange(const platform::AddressBookPerson& person, const StoredPerson& stored,
                              const FillContext& fill);
  void fillInPersonRecord(const platform::AddressBookPerson& person, const platform::ObjectPtr& stored, bool isNew,
                          platform::ObjectContext& context, const FillContext& fill);
  platform::ObjectPtr insertPerson(const platform::AddressBookPerson& person, bool isNew,
                                   platform::ObjectContext& context, const FillContext& fill);
  // What insertPerson with isNew true stores, written as rows without store objects (the full
  // import, which reads nothing back).
  static void insertPersonRows(const platform::AddressBookPerson& person, platform::ObjectContext& context,
                               const FillContext& fill);
  platform::ObjectPtr makePhone(const std::string& fullNumber, const platform::ObjectPtr& person,
                                platform::ObjectContext& context, const FillContext& fill);
  void sendSingleLookup(const platform::ObjectPtr& phone);
  void deletePersonWithPhones(const platform::ObjectPtr& person, platform::ObjectContext& context);

  void contactLookupCompleted(const ContactLookupReply& reply, bool refresh, const std::optional<std::string>& single,
                              const std::vector<std::string>& hashes);
  void noteFound(bool found);  // addressBookLock_ held
  void firstLookupNotDone(const char* why);

  // What a first import sees: the address book's version and the own identity.
  struct ImportKey {
    std::size_t bookVersion = 0;
    std::optional<std::string> userNumber;
    std::string country;
    bool operator==(const ImportKey&) const = default;
  };
  ImportKey importKey() const;
  // Whether a first import asked for now is already covered by one waiting or running; else
  // counts this one as waiting.
  bool firstImportCovered();

  Dependencies deps_;
  ContactsDirectory directory_;

  std::mutex addressBookLock_;
  std::atomic<bool> accessGranted_{false};
  std::atomic<bool> syncInProgress_{false};
  std::atomic<bool> changePending_{false};

  mutable std::mutex identityMutex_;
  OwnIdentity identity_;

  std::mutex mainThreadMutex_;  // the handles and the waiting work
  std::shared_ptr<platform::AddressBook> addressBook_;
  std::shared_ptr<platform::AddressBook> editableAddressBook_;
  bool callbacksRegistered_ = false;
  std::vector<std::function<void()>> onAccessGranted_;
  // The user's decision is known (asked before, or answered now); until it is, an access alert
  // asked for waits for a refusal instead of showing while access may still be granted.
  std::atomic<bool> accessAnswered_{false};
  bool alertWaitingForAnswer_ = false;

  std::mutex importStateMutex_;
  bool firstImportWaiting_ = false;              // a first import waits for addressBookLock_
  std::optional<ImportKey> firstImportRunning_;  // what the running first import read

  BackgroundWork work_;
};

}  // namespace zuvo
