#include "contacts/AddressBookManager.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "contacts/ContactLookupMessages.h"
#include "contacts/ContactNameRules.h"
#include "contacts/ContactsModel.h"
#include "contacts/ContactsStoreQueries.h"
#include "contacts/HttpContactLookupTransport.h"
#include "contacts/LegacyClientFavoriteImporter.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Preferences.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {

using namespace contacts_model;
using platform::AddressBookPerson;
using platform::ObjectPtr;
using platform::Value;

namespace {

constexpr std::string_view kTag = "contacts";

platform::Preferences& prefs() { return platform::Preferences::standard(); }

// A flag that was never stored reads as false, which the import code takes as "not done yet".
bool prefSet(std::string_view key) { return prefs().boolForKey(key).value_or(false); }

void setPref(std::string_view key, bool value) {
  prefs().setBool(key, value);
  prefs().synchronize();
}

// The mutex guards the dependencies and made, while once guards the making of the manager. They
// are separate so that create can run without holding the mutex.
struct SharedManager {
  std::mutex mutex;
  AddressBookManager::Dependencies dependencies;
  // Set when the dependencies are taken, before the manager exists, so a configuration that
  // arrives during its construction is refused too.
  bool made = false;
  std::once_flag once;
  std::shared_ptr<AddressBookManager> manager;
};

SharedManager& shared() {
  // Never destroyed: background threads may still use the manager while the process exits.
  static SharedManager* s = new SharedManager;
  return *s;
}

}  // namespace

// What filling people needs besides the store: the own identity and name order taken at the start
// of the run, and the single lookups to send once the run's changes are saved.
struct AddressBookManager::FillContext {
  OwnIdentity own;
  platform::CompositeNameFormat format = platform::CompositeNameFormat::FirstNameFirst;
  // The filling methods get this context as a const reference; the mutable members are what they
  // collect or cache along the way.
  mutable std::vector<ObjectPtr> newPhones;  // made in a run that sends single lookups for them
  // Section titles by index key, asked of the collation once per key in a run.
  mutable std::map<std::string, std::optional<std::string>, std::less<>> groups;

  std::optional<std::string> groupFor(std::string_view indexText) const {
    const std::string key = indexKeyFor(indexText);
    auto it = groups.find(key);
    // A missing title is cached as nullopt like any other result, so a key without a section is
    // not asked for again.
    if (it == groups.end()) it = groups.emplace(key, groupNameFor(indexText)).first;
    return it->second;
  }

  // Numbers dropped from their person wait to be deleted together once the run's people are
  // filled: each delete first writes what the context holds, so one by one they cost a write
  // per person.
  mutable std::vector<ObjectPtr> goneNumbers;
  void deleteGoneNumbers(platform::ObjectContext& context) const {
    for (const ObjectPtr& phone : goneNumbers) context.deleteObject(phone);
    // Cleared because the list is shared by the whole run and this is called more than once in it;
    // a second call must not delete the same objects again.
    goneNumbers.clear();
  }
};

// One stored person as the sync reads it: views into the row being read and into the numbers
// read before, so comparing it with the address book copies nothing.
struct AddressBookManager::StoredPerson {
  // nullopt stands for a null column and is kept apart from empty text. The views end with the row
  // they came from, so a StoredPerson must not outlive the row callback.
  std::optional<std::string_view> firstName, lastName, fullName, groupName;
  // True for a null user mark, which alone is enough to make a fill necessary, since filling
  // replaces the null with 0.
  bool zuvoUserAbsent = false;
  std::vector<std::optional<std::string_view>> numbers;  // fullNumber of each Phone, in row order
};

struct AddressBookManager::StoredRecord {
  // row identifies the stored object and is what its ObjectId is built from; record is the address
  // book's id, which several rows may share.
  std::int64_t row = 0;
  std::int64_t record = 0;
  bool fillWouldChange = false;  // against the address-book person the merge pairs it with
};

bool AddressBookManager::storedRecords(platform::ObjectContext& context,
                                       const std::vector<const AddressBookPerson*>& people, const FillContext& fill,
                                       std::vector<StoredRecord>& out) {
  // Reads all numbers first, then walks the people and compares each with its future partner in
  // the merge. The list people must be in ascending record order, because partners are found by
  // binary search. When this returns false, out may be partial and must not be merged.
  out.clear();
  platform::StoreError error;
  // Every number with its person's row, in one pass over the numbers: the texts one after the
  // other in one buffer, the list ordered by person (row order within a person stays).
  struct Number {
    std::int64_t person;
    // An offset and not a view, because texts may move its buffer while it grows.
    std::size_t offset;
    std::size_t size;
    bool null;
  };
  std::vector<Number> numbers;
  std::string texts;
  bool ok = context.walkValues(
      platform::FetchRequest{std::string(kPhone)}, {std::string(kPersonRelationship), std::string(kFullNumber)},
      [&](const platform::ObjectContext::RowView& row) {
        const auto text = row.text(1);
        // The null flag keeps a missing number apart from an empty one, both of which have size 0.
        // A number without a person is filed under 0.
        numbers.push_back({row.integer(0).value_or(0), texts.size(), text ? text->size() : 0, !text});
        if (text) texts.append(*text);
      },
      &error);
  auto byPerson = [](const Number& a, const Number& b) { return a.person < b.person; };
  // Numbers are mostly written right after their person, so the list is usually in order already.
  if (!std::is_sorted(numbers.begin(), numbers.end(), byPerson))
    std::stable_sort(numbers.begin(), numbers.end(), byPerson);

  // Then the people, in the order they are stored (cheaper for SQLite than the record index), and
  // sorted by record afterwards. The merge pairs stored and address-book people in one ascending
  // walk: the k-th stored person of a record (in row order) meets the k-th address-book person of
  // that record. Each stored person is compared here with the one it will meet there.
  enum : size_t { kRecordAt, kFirstNameAt, kLastNameAt, kFullNameAt, kGroupNameAt, kIsZuVOUserAt };
  // Marks address-book people that already have a partner, so two stored rows with the same record
  // do not both claim the first one.
  std::vector<bool> paired(people.size(), false);
  std::size_t hint = 0;  // rows mostly come in record order: the next person is tried first
  auto partnerOf = [&](std::int64_t record) -> std::optional<std::size_t> {
    std::size_t at = hint;
    // The hint counts only when it is the first person of the record. Take people 3, 5, 5 and
    // stored rows 5, 5, 3: the first 5 is searched and takes index 1; the second finds the hint
    // inside the run of fives, searches again and skips to index 2; the 3 finds the hint past the
    // end and takes index 0.
    if (at >= people.size() || people[at]->recordId != record || (at > 0 && people[at - 1]->recordId == record)) {
      at = static_cast<std::size_t>(
          std::lower_bound(people.begin(), people.end(), record,
                           [](const AddressBookPerson* p, std::int64_t r) { return p->recordId < r; }) -
          people.begin());
    }
    while (at < people.size() && people[at]->recordId == record && paired[at]) ++at;
    if (at >= people.size() || people[at]->recordId != record) return std::nullopt;
    paired[at] = true;
    hint = at + 1;
    return at;
  };
  StoredPerson current;
  out.reserve(people.size());
  // If the numbers could not be read, the people are not walked: every person would seem to have
  // lost its numbers.
  ok = ok &&
       context.walkValues(
           platform::FetchRequest{std::string(kPerson)},
           {std::string(kRecord), std::string(kFirstName), std::string(kLastName), std::string(kFullName),
            std::string(kGroupName), std::string(kIsZuVOUser)},
           [&](const platform::ObjectContext::RowView& row) {
             StoredRecord r{row.row(), row.integer(kRecordAt).value_or(0), false};
             // A row without a partner keeps fillWouldChange false; the merge has nobody to fill
             // it from.
             if (const auto partner = partnerOf(r.record)) {
               current.firstName = row.text(kFirstNameAt);
               current.lastName = row.text(kLastNameAt);
               current.fullName = row.text(kFullNameAt);
               current.groupName = row.text(kGroupNameAt);
               current.zuvoUserAbsent = row.isNull(kIsZuVOUserAt);
               current.numbers.clear();
               // Only the person field of the probe is compared, so its other values do not
               // matter.
               const auto range = std::equal_range(numbers.begin(), numbers.end(), Number{r.row, 0, 0, true}, byPerson);
               for (auto it = range.first; it != range.second; ++it) {
                 if (it->null) {
                   current.numbers.emplace_back();
                 } else {
                   // texts no longer grows here, so views into it hold.
                   current.numbers.emplace_back(std::string_view(texts).substr(it->offset, it->size));
                 }
               }
               r.fillWouldChange = fillWouldChange(*people[*partner], current, fill);
             }
             out.push_back(r);
           },
           &error);
  // Equal records are ordered by row, which makes the merge meet them in the sequence in which
  // partnerOf paired them. A different tie order would apply a comparison result to the wrong
  // person.
  auto byRecord = [](const StoredRecord& a, const StoredRecord& b) {
    return a.record != b.record ? a.record < b.record : a.row < b.row;
  };
  if (!std::is_sorted(out.begin(), out.end(), byRecord)) std::sort(out.begin(), out.end(), byRecord);
  if (!ok) platform::logError(kTag, "the stored people could not be read: " + error.message);
  return ok;
}

// --- making --------------------------------------------------------------------------------------

AddressBookManager::AddressBookManager(Dependencies dependencies)
    : deps_(std::move(dependencies)), directory_(deps_.store, deps_.addressBook), identity_(OwnIdentity::current()) {}

AddressBookManager::~AddressBookManager() = default;

// Fills in a default for the address-book source, the transport and the alert. The store, the
// chats and the notification centre may stay null, and the code that uses them copes with that.
std::shared_ptr<AddressBookManager> AddressBookManager::create(Dependencies dependencies) {
  if (!dependencies.addressBook) dependencies.addressBook = platform::AddressBookSource::shared();
  if (!dependencies.lookupTransport) dependencies.lookupTransport = std::make_shared<HttpContactLookupTransport>();
  if (!dependencies.accessAlert) dependencies.accessAlert = std::make_shared<LoggingContactAccessAlertPresenter>();
  std::shared_ptr<AddressBookManager> manager(new AddressBookManager(std::move(dependencies)));
  // Called only once a shared pointer owns the manager: the authorization code uses
  // weak_from_this, which would be empty inside the constructor.
  manager->start();
  return manager;
}

// Takes effect only before the first instancePtr call; afterwards it logs a warning and changes
// nothing.
void AddressBookManager::configureShared(Dependencies dependencies) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (s.made) {
    platform::logWarning(kTag, "the contacts manager exists already; its configuration stays");
    return;
  }
  s.dependencies = std::move(dependencies);
}

std::shared_ptr<AddressBookManager> AddressBookManager::instancePtr() {
  auto& s = shared();
  // Threads that arrive during the first call wait here until the manager is made, then all get
  // the same one.
  std::call_once(s.once, [&s] {
    Dependencies dependencies;
    {
      std::lock_guard lock(s.mutex);
      s.made = true;
      dependencies = s.dependencies;
    }
    // Outside the inner block on purpose: create does real work and must not hold the mutex that
    // configureShared needs.
    s.manager = create(std::move(dependencies));
  });
  return s.manager;
}

AddressBookManager& AddressBookManager::instance() { return *instancePtr(); }

void AddressBookManager::start() { requestAuthorization(); }

platform::NotificationCenter& AddressBookManager::center() const {
  return deps_.notificationCenter ? *deps_.notificationCenter : platform::NotificationCenter::defaultCenter();
}

// An injected registry takes precedence over the one from contactsChats().
std::shared_ptr<ContactsChats> AddressBookManager::chats() const { return deps_.chats ? deps_.chats : contactsChats(); }

// Listeners take this as the end of an update, so paths that stop early call it too; otherwise a
// waiting screen would go on waiting.
void AddressBookManager::postDidFinish() { center().post(kDidFinishContactUpdateNotification, nullptr); }

// Returns a copy, so a run works with one identity from start to end even when refreshIdentity
// replaces the stored one meanwhile.
OwnIdentity AddressBookManager::ownIdentity() const {
  std::lock_guard lock(identityMutex_);
  return identity_;
}

void AddressBookManager::refreshIdentity() {
  // Read before locking, so the lock covers only the move.
  OwnIdentity now = OwnIdentity::current();
  std::lock_guard lock(identityMutex_);
  identity_ = std::move(now);
}

// --- authorisation -------------------------------------------------------------------------------

void AddressBookManager::requestAuthorization() {
  const bool first = !prefSet(kAddressBookGrantedKey);
  if (first) setPref(kAddressBookGrantedKey, true);
  std::shared_ptr<platform::AddressBook> book;
  {
    std::lock_guard lock(mainThreadMutex_);
    if (!addressBook_) addressBook_ = platform::AddressBook::create(deps_.addressBook);
    if (!editableAddressBook_) editableAddressBook_ = platform::AddressBook::create(deps_.addressBook);
    book = addressBook_;
  }
  if (deps_.addressBook->authorizationStatus() == platform::AddressBookAuthorizationStatus::Authorized) {
    platform::Analytics::logEvent(first ? kEventGranted : kEventSubsequentGranted);
    completeAuthorization();
    return;
  }
  // Refused before: access is off now. Not asked yet: off only once the user refuses.
  if (deps_.addressBook->authorizationStatus() != platform::AddressBookAuthorizationStatus::NotDetermined)
    accessAnswered_ = true;
  std::weak_ptr<AddressBookManager> weak = weak_from_this();
  book->requestAccess([weak, first](bool granted) {
    auto self = weak.lock();
    if (!self) return;
    if (!granted) {
      bool alertWaiting = false;
      {
        std::lock_guard lock(self->mainThreadMutex_);
        self->accessAnswered_ = true;
        alertWaiting = std::exchange(self->alertWaitingForAnswer_, false);
      }
      if (alertWaiting) {
        platform::RunLoop::main().perform([weak] {
          if (auto again = weak.lock()) again->showContactAccessAlertIfNeeded();
        });
      }
    }
    if (granted) {
      platform::Analytics::logEvent(first ? kEventGranted : kEventSubsequentGranted);
      platform::RunLoop::main().perform([weak] {
        if (auto again = weak.lock()) again->requestAuthorization();
      });
    } else {
      platform::Analytics::logEvent(first ? kEventDenied : kEventSubsequentDenied);
      platform::logWarning(kTag, "address-book access refused");
    }
  });
}

void AddressBookManager::completeAuthorization() {
  registerChangeCallbacks();
  accessGranted_ = true;
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mainThreadMutex_);
    accessAnswered_ = true;
    alertWaitingForAnswer_ = false;
    waiting.swap(onAccessGranted_);
  }
  for (auto& work : waiting) platform::RunLoop::main().perform(std::move(work));
}

void AddressBookManager::registerChangeCallbacks() {
  std::lock_guard lock(mainThreadMutex_);
  // Authorization can complete more than once; a second registration would start two syncs for one
  // change.
  if (callbacksRegistered_) return;
  callbacksRegistered_ = true;
  // The manager owns the handles that keep these callbacks, so capturing a shared pointer would
  // form a cycle and the manager would never be freed.
  std::weak_ptr<AddressBookManager> weak = weak_from_this();
  addressBook_->registerExternalChangeCallback([weak](platform::AddressBook& changed) {
    if (auto self = weak.lock()) self->addressBookChanged(changed);
  });
  editableAddressBook_->registerExternalChangeCallback([weak](platform::AddressBook& changed) {
    if (auto self = weak.lock()) self->editableAddressBookChanged(changed);
  });
}

// Work goes through the main run loop in both cases, now or after the grant. Testing the flag
// under the mutex pairs with completeAuthorization, so no item is lost between the two.
void AddressBookManager::whenAccessGranted(std::function<void()> work) {
  {
    std::lock_guard lock(mainThreadMutex_);
    if (!accessGranted_) {
      onAccessGranted_.push_back(std::move(work));
      return;
    }
  }
  platform::RunLoop::main().perform(std::move(work));
}

void AddressBookManager::showContactAccessAlertIfNeeded() {
  if (accessGranted_) return;
  if (!platform::RunLoop::isMainThread()) {
    std::weak_ptr<AddressBookManager> weak = weak_from_this();
    platform::RunLoop::main().perform([weak] {
      if (auto self = weak.lock()) self->showContactAccessAlertIfNeeded();
    });
    return;
  }
  {
    // While the user is still asked for access it is not off: the alert waits for a refusal.
    std::lock_guard lock(mainThreadMutex_);
    if (!accessAnswered_) {
      alertWaitingForAnswer_ = true;
      return;
    }
  }
  if (accessGranted_) return;
  const auto& strings = platform::Localized::main();
  deps_.accessAlert->present(strings.lookup("ZuVO"),
                             strings.lookup("You must turn on access to Contacts to call or chat. Please go to your "
                                            "iPhone's Settings and select Privacy > Contacts > ZuVO."),
                             strings.lookup("OK"));
}

// --- change callbacks ----------------------------------------------------------------------------

void AddressBookManager::addressBookChanged(platform::AddressBook& changed) {
  // A sync reads the whole address book, so one more run covers any number of changes. The first
  // change during a sync starts a run that waits for addressBookLock_; further ones return here
  // until that run clears changePending_.
  if (syncInProgress_ && changePending_) return;
  if (syncInProgress_) changePending_ = true;
  // The thread holds a shared pointer, which keeps the manager alive until the sync has ended.
  auto self = shared_from_this();
  work_.start(
      "contacts-sync", [self] { self->syncContacts(); }, /*lowPriority=*/true);
  // The sync opens a handle of its own, so it does not depend on when this one is reverted.
  changed.revert();
}

// Starts no sync, because the callback on the other handle already does so for the same change.
void AddressBookManager::editableAddressBookChanged(platform::AddressBook& changed) { changed.revert(); }

// --- filling one person --------------------------------------------------------------------------

ObjectPtr AddressBookManager::makePhone(const std::string& fullNumber, const ObjectPtr& person,
                                        platform::ObjectContext& context, const FillContext& fill) {
  // The stripped, globalized and hashed forms are derived once from the text and the user's own
  // identity, then stored, so that lookups can query them directly.
  const PhoneForms forms = phoneFormsFor(fullNumber, fill.own);
  ObjectPtr phone = context.insertObject(kPhone);
  if (!phone) return nullptr;
  phone->setValue(kFullNumber, Value(fullNumber));
  phone->setValue(kStrippedNumber, Value(forms.stripped));
  phone->setValue(kGlobalizedNumber, Value(forms.globalized));
  phone->setValue(kGlobalizedNumberHash, Value(forms.hash));
  // Starts unmarked; only an answer of the lookup service or markNumberAsZuvo raises it.
  phone->setValue(kIsZuVONumber, Value(0));
  phone->setToOne(kPersonRelationship, person);
  return phone;
}

void AddressBookManager::fillInPersonRecord(const AddressBookPerson& person, const ObjectPtr& stored, bool isNew,
                                            platform::ObjectContext& context, const FillContext& fill) {
  // Writes names, section and numbers of one address-book person into its stored object.
  // fillWouldChange and insertPersonRows follow the same steps in other forms, so a change here
  // must be made there as well; otherwise the sync skips people it should fill, or fills the same
  // ones each time.
  stored->setValue(kRecord, Value(person.recordId));
  // Only a missing mark is set to 0; one earned by an earlier lookup survives the fill.
  if (stored->value(kIsZuVOUser).isNull()) stored->setValue(kIsZuVOUser, Value(0));

  const ContactNames names = contactNamesFor(person, fill.format);
  const auto group = fill.groupFor(names.indexText);
  if (!group) return;  // no section: the person keeps its names and numbers
  // Absent text is stored as null and not as an empty string, a difference that fillWouldChange
  // relies on.
  auto optionalText = [](const std::optional<std::string>& s) { return s ? Value(*s) : Value(); };
  stored->setValue(kFirstName, optionalText(names.firstName));
  stored->setValue(kLastName, optionalText(names.lastName));
  stored->setValue(kFullName, optionalText(names.fullName));
  stored->setValue(kGroupName, Value(*group));

  const std::vector<ObjectPtr> phones = stored->toMany(kPhoneRelationship);
  if (phones.empty()) {
    for (const auto& number : person.phoneNumbers) {
      // For a new person the caller collects the phones from the relationship afterwards. Adding
      // them here too would send each lookup twice.
      ObjectPtr phone = makePhone(number.value, stored, context, fill);
      if (phone && !isNew) fill.newPhones.push_back(phone);
    }
    return;
  }
  // Numbers match by their exact full text. When "555-1234" becomes "5551234", the old Phone is
  // dropped and a new unmarked one is made and queued for a lookup.
  std::set<const platform::ManagedObject*> kept;
  for (const auto& number : person.phoneNumbers) {
    bool matched = false;
    // Goes on after a match, so stored duplicates of the same text are all kept.
    for (const auto& phone : phones) {
      if (phone->text(kFullNumber) == number.value) {
        kept.insert(phone.get());
        matched = true;
      }
    }
    if (!matched) {
      ObjectPtr phone = makePhone(number.value, stored, context, fill);
      if (phone) {
        kept.insert(phone.get());
        fill.newPhones.push_back(phone);
      }
    }
  }
  bool removedServiceNumber = false;
  for (const auto& phone : phones) {
    // What no address-book number matched is detached now and only queued for deletion, so the
    // relationship read below no longer contains it.
    if (kept.count(phone.get())) continue;
    if (phone->integer(kIsZuVONumber).value_or(0) == 1) removedServiceNumber = true;
    stored->removeFromMany(kPhoneRelationship, phone);
    fill.goneNumbers.push_back(phone);
  }
  // The person's mark is worked out again only when a marked number went. Numbers added in this
  // fill are still 0, so a person whose only marked number was rewritten becomes 0 until a lookup
  // marks it again.
  if (removedServiceNumber) {
    bool any = false;
    for (const auto& phone : stored->toMany(kPhoneRelationship))
      if (phone->integer(kIsZuVONumber).value_or(0) == 1) any = true;
    stored->setValue(kIsZuVOUser, Value(any ? 1 : 0));
  }
}

// Whether filling the stored person from `person` would change anything (else the sync leaves it
// alone without making its objects): the same steps as fillInPersonRecord, compared only.
bool AddressBookManager::fillWouldChange(const AddressBookPerson& person, const StoredPerson& stored,
                                         const FillContext& fill) {
  if (stored.zuvoUserAbsent) return true;
  // The names fillInPersonRecord would write, compared where they are.
  const ContactNameParts names = contactNamePartsFor(person);
  // A person without names is indexed by empty text, as its own last name would not exist.
  const auto group = fill.groupFor(names.named ? names.last : std::string_view());
  // Without a section fillInPersonRecord stops before names and numbers, so there is nothing to
  // change.
  if (!group) return false;
  // Absent and empty differ, as they do in the store; a person without names has none stored.
  if (!names.named) {
    if (stored.firstName || stored.lastName || stored.fullName) return true;
  } else if (stored.firstName != names.first || stored.lastName != names.last || !stored.fullName ||
             !isFullNameOf(*stored.fullName, names, fill.format)) {
    return true;
  }
  if (stored.groupName != std::string_view(*group)) return true;
  // Mirrors the branch of fillInPersonRecord that simply adds the numbers to a person without any.
  if (stored.numbers.empty()) return !person.phoneNumbers.empty();
  // Which stored numbers are kept; a person has few, so the marks mostly fit in one word.
  std::uint64_t keptFew = 0;
  // Stays empty for up to 64 numbers, and that emptiness is what selects the single-word marks in
  // keptFew below.
  std::vector<bool> keptMany(stored.numbers.size() > 64 ? stored.numbers.size() : 0, false);
  for (const auto& number : person.phoneNumbers) {
    bool matched = false;
    // No early exit: stored duplicates must all be marked, or a second copy would look like a
    // removed number and cause a fill on every sync.
    for (std::size_t k = 0; k < stored.numbers.size(); ++k) {
      if (stored.numbers[k] == number.value) {
        if (keptMany.empty()) {
          keptFew |= std::uint64_t{1} << k;
        } else {
          keptMany[k] = true;
        }
        matched = true;
      }
    }
    if (!matched) return true;  // a new number
  }
  // A number gone?
  if (!keptMany.empty()) return std::find(keptMany.begin(), keptMany.end(), false) != keptMany.end();
  const std::size_t n = stored.numbers.size();
  // Compares with a word whose n lowest bits are set. For n = 3 that is 7; marks of 5 (binary 101)
  // mean the middle number is gone, so the result is true. Shifting by 64 is undefined, hence the
  // separate case.
  return keptFew != (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1);
}

ObjectPtr AddressBookManager::insertPerson(const AddressBookPerson& person, bool isNew,
                                           platform::ObjectContext& context, const FillContext& fill) {
  ObjectPtr stored = context.insertObject(kPerson);
  // Callers test for null and then skip the person, without stopping their run.
  if (!stored) return nullptr;
  fillInPersonRecord(person, stored, isNew, context, fill);
  // The list belongs to the whole run, so numbers dropped from people filled earlier are deleted
  // here too.
  fill.deleteGoneNumbers(context);
  return stored;
}

void AddressBookManager::insertPersonRows(const AddressBookPerson& person, platform::ObjectContext& context,
                                          const FillContext& fill) {
  // The steps of fillInPersonRecord for a new Person, which has no Phone yet and no mark.
  std::vector<std::pair<std::string_view, Value>> values{{kRecord, Value(person.recordId)}, {kIsZuVOUser, Value(0)}};
  const ContactNames names = contactNamesFor(person, fill.format);
  const auto group = fill.groupFor(names.indexText);
  auto optionalText = [](const std::optional<std::string>& s) { return s ? Value(*s) : Value(); };
  // Without a section the row holds only the record id and the mark. The sync does not see that as
  // a difference either.
  if (group) {
    values.emplace_back(kFirstName, optionalText(names.firstName));
    values.emplace_back(kLastName, optionalText(names.lastName));
    values.emplace_back(kFullName, optionalText(names.fullName));
    values.emplace_back(kGroupName, Value(*group));
  }
  // The person's row must exist before its phones, since each of them refers to it by row number.
  const platform::ObjectId stored = context.insertRow(kPerson, values);
  if (!stored.isValid() || !group) return;  // no section: no numbers either
  for (const auto& number : person.phoneNumbers) {
    PhoneForms forms = phoneFormsFor(number.value, fill.own);
    context.insertRow(kPhone, {{kFullNumber, Value(number.value)},
                               {kStrippedNumber, Value(std::move(forms.stripped))},
                               {kGlobalizedNumber, Value(std::move(forms.globalized))},
                               {kGlobalizedNumberHash, Value(std::move(forms.hash))},
                               {kIsZuVONumber, Value(0)},
                               {kPersonRelationship, Value(static_cast<long long>(stored.row))}});
  }
}

void AddressBookManager::deletePersonWithPhones(const ObjectPtr& person, platform::ObjectContext& context) {
  // The phones are deleted first, while the person still lists them.
  for (const auto& phone : person->toMany(kPhoneRelationship)) context.deleteObject(phone);
  context.deleteObject(person);
}

void AddressBookManager::sendSingleLookup(const ObjectPtr& phone) {
  auto hash = phone->text(kGlobalizedNumberHash);
  auto globalized = phone->text(kGlobalizedNumber);
  // A phone without a hash or a globalized number cannot be asked about, so no request is made.
  if (!hash || !globalized) return;
  // The globalized number travels with the request and comes back to the answer handler, which
  // finds the phones by it.
  generateZuvoHttpRequest(1, {*hash}, /*refresh=*/true, *globalized);
}

// --- import and sync -----------------------------------------------------------------------------

bool AddressBookManager::addressBookReadable() const {
  if (deps_.addressBook->isLoaded()) return true;
  // An address book that could not be read is unknown, not empty: importing or syncing it would
  // delete every stored person. The store keeps what it has until the file can be read again.
  platform::logWarning(kTag, "the address book could not be read; the contacts store keeps what it has");
  return false;
}

void AddressBookManager::initAddressBook(int flag) {
  if (!accessGranted_ || !addressBookReadable()) {
    // Nothing to import; a screen waiting for the import still learns that it is over.
    postDidFinish();
    return;
  }
  if (flag == 1 && firstImportCovered()) {
    platform::logInfo(kTag, "a first import of the same address book is on its way; not imported twice");
    return;
  }
  {
    std::lock_guard lock(addressBookLock_);
    refreshIdentity();
    if (flag == 1) {
      std::lock_guard state(importStateMutex_);
      firstImportWaiting_ = false;
      firstImportRunning_ = importKey();
    }
    FillContext fill{ownIdentity(), deps_.addressBook->compositeNameFormat(), {}, {}, {}};
    auto context = deps_.store ? deps_.store->newBackgroundContext() : nullptr;
    if (!context) {
      platform::logError(kTag, "no contacts store: the address book is not imported");
    } else {
      contacts_store::deleteAllObjects(kPhone, *context);
      contacts_store::deleteAllObjects(kPerson, *context);
      auto handle = platform::AddressBook::create(deps_.addressBook);
      auto people = handle->copyArrayOfAllPeople();
      for (const auto& person : *people) insertPersonRows(person, *context, fill);
      platform::StoreError error;
      if (context->save(&error)) {
        setPref(kFinishedFirstAddressBookImportKey, true);
        platform::logInfo(kTag, "address book imported: " + std::to_string(people->size()) + " people");
      } else {
        platform::logError(kTag, "the address-book import could not be saved: " + error.message);
      }
    }
    if (flag == 1) {
      std::lock_guard state(importStateMutex_);
      firstImportRunning_.reset();
    }
  }
  if (flag != 1) {
    getZuvoContacts(false);
    return;
  }
  if (!LegacyClientFavoriteImporter::alreadyImportedFavorites())
    LegacyClientFavoriteImporter::importFavorites(chats().get());
  if (!prefSet(kFirstZuvoContactImportKey)) {
    if (prefSet(kAddressBookGrantedKey)) {
      setPref(kFirstZuvoContactImportKey, true);
      getZuvoContacts(true);
    } else {
      // No lookup follows: the import itself is the update that ended.
      postDidFinish();
    }
  } else {
    // The import dropped every mark; the first lookup ran before, so a refreshing one brings them back.
    getZuvoContacts(false);
  }
}

AddressBookManager::ImportKey AddressBookManager::importKey() const {
  const OwnIdentity own = ownIdentity();
  return ImportKey{deps_.addressBook->changeCount(), own.userNumber, own.country};
}

bool AddressBookManager::firstImportCovered() {
  // Read outside the state lock: the identity has a lock of its own.
  const OwnIdentity now = OwnIdentity::current();
  const ImportKey wanted{deps_.addressBook->changeCount(), now.userNumber, now.country};
  std::lock_guard state(importStateMutex_);
  // One that waits reads the book and the identity once it has the lock, so it sees what this
  // one would.
  if (firstImportWaiting_) return true;
  if (firstImportRunning_ && *firstImportRunning_ == wanted) return true;
  firstImportWaiting_ = true;
  return false;
}

void AddressBookManager::startUpContactsWork() {
  std::weak_ptr<AddressBookManager> weak = weak_from_this();
  whenAccessGranted([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->work_.start("contacts-start", [self] {
      if (prefSet(kFinishedFirstAddressBookImportKey)) {
        self->syncContacts();
      } else {
        self->initAddressBook(1);
      }
    });
  });
}

bool AddressBookManager::startFirstLookupIfDue() {
  if (!accessGranted_ || !prefSet(kFinishedFirstAddressBookImportKey) || prefSet(kFirstZuvoContactImportKey) ||
      !prefSet(kAddressBookGrantedKey)) {
    return false;
  }
  {
    std::lock_guard state(importStateMutex_);
    // A first import on its way runs the first lookup itself.
    if (firstImportWaiting_ || firstImportRunning_) return false;
  }
  if (!isAddressBookActivityDone()) return false;
  setPref(kFirstZuvoContactImportKey, true);
  platform::logInfo(kTag, "the first lookup of all numbers is tried again");
  work_.start("contacts-lookup", [self = shared_from_this()] { self->getZuvoContacts(true); });
  return true;
}

void AddressBookManager::firstLookupNotDone(const char* why) {
  // The chats of the users found are made only by the first lookup: it must run once in full.
  platform::logWarning(kTag, std::string("the first lookup of all numbers ") + why + "; it is tried again later");
  setPref(kFirstZuvoContactImportKey, false);
}

void AddressBookManager::syncContacts() {
  if (!accessGranted_) return;
  if (!addressBookReadable()) {
    postDidFinish();
    return;
  }
  // Without a finished import there is nothing reliable to merge with, so the whole address book
  // is imported instead.
  if (!prefSet(kFinishedFirstAddressBookImportKey)) {
    initAddressBook(1);
    postDidFinish();
    return;
  }
  FillContext fill{ownIdentity(), deps_.addressBook->compositeNameFormat(), {}, {}, {}};
  bool gaveUp = false;
  bool saved = false;
  {
    std::lock_guard lock(addressBookLock_);
    // Cleared before the address book is read. A change that arrives from here on sets it again
    // and starts another run, so it is not missed.
    changePending_ = false;
    syncInProgress_ = true;
    auto context = deps_.store ? deps_.store->newBackgroundContext() : nullptr;
    if (context) {
      auto handle = platform::AddressBook::create(deps_.addressBook);
      // Must live as long as the merge: people holds pointers into it.
      auto snapshot = handle->copyArrayOfAllPeople();
      // The merge walks both lists in ascending record order.
      std::vector<const AddressBookPerson*> people;
      people.reserve(snapshot->size());
      for (const auto& p : *snapshot) people.push_back(&p);
      // Stable, so people with the same record keep their order and pair with the stored rows as
      // storedRecords assumed.
      std::stable_sort(people.begin(), people.end(), [](const AddressBookPerson* a, const AddressBookPerson* b) {
        return a->recordId < b->recordId;
      });
      // The stored people are read as plain rows; only those that change become store objects.
      // An unreadable store is not an empty one: adding every person again would double them, so
      // such a run changes nothing.
      std::vector<StoredRecord> stored;
      const bool readable = storedRecords(*context, people, fill, stored);
      // The people that will change come in one query with their numbers (and stay registered in
      // the context), so filling them asks the store nothing more.
      std::vector<Value> changing;
      // The query selects by record id, so rows sharing a record with a changed one are fetched as
      // well; the flag still decides which of them are filled.
      for (const StoredRecord& r : stored)
        if (r.fillWouldChange) changing.push_back(Value(static_cast<long long>(r.record)));
      if (!changing.empty()) {
        platform::FetchRequest request{std::string(kPerson),
                                       platform::Predicate::in(std::string(kRecord), std::move(changing))};
        request.relationshipKeyPathsForPrefetching = {std::string(kPhoneRelationship)};
        // The result is not needed: the fetch only registers the objects, which existingObject
        // then finds by row.
        context->fetch(request);
      }
      auto object = [&](const StoredRecord& p) {
        return context->existingObject(platform::ObjectId{std::string(kPerson), p.row});
      };
      // Two cursors walk both lists upward. With stored 2, 4, 7 and address book 2, 7, 9, record 2
      // is compared, 4 deleted, 7 compared and 9 added. With address book 2, 5, 7 the 4 is
      // deleted, and then 5 lies below the stored 7, so the merge gives up.
      std::size_t j = 0;
      for (std::size_t i = 0; readable && i < people.size() && !gaveUp;) {
        const AddressBookPerson& b = *people[i];
        if (j >= stored.size()) {
          // New above every stored record: added, its numbers looked up singly.
          if (ObjectPtr added = insertPerson(b, /*isNew=*/true, *context, fill)) {
            for (const auto& phone : added->toMany(kPhoneRelationship)) fill.newPhones.push_back(phone);
          }
          ++i;
          continue;
        }
        const std::int64_t record = stored[j].record;
        if (record == b.recordId) {
          if (stored[j].fillWouldChange) {
            // A person whose object cannot be obtained is left as it is, and the walk goes on.
            if (ObjectPtr p = object(stored[j])) fillInPersonRecord(b, p, /*isNew=*/false, *context, fill);
          }
          ++j;
          ++i;
        } else if (record < b.recordId) {
          if (ObjectPtr p = object(stored[j])) deletePersonWithPhones(p, *context);  // gone from the address book
          ++j;
        } else {
          gaveUp = true;  // a new person below a stored record: only a full import can place it
        }
      }
      if (gaveUp || !readable) {
        // Discards the inserts, changes and deletes made so far. They were never saved, so the
        // store stays as it was before the merge.
        context->reset();
      } else {
        // Stored records left over lie above the last address-book person or repeat a record more
        // often than the address book does, so they are gone there.
        for (; j < stored.size(); ++j)
          if (ObjectPtr p = object(stored[j])) deletePersonWithPhones(p, *context);
        fill.deleteGoneNumbers(*context);
        platform::StoreError error;
        saved = context->save(&error);
        if (!saved) platform::logError(kTag, "the sync could not be saved: " + error.message);
      }
    } else {
      platform::logError(kTag, "no contacts store: the address book is not synced");
    }
    // When the merge gave up, the flag stays set through the full import below, so that changes
    // arriving during it are still grouped. It is cleared after the import.
    if (!gaveUp) syncInProgress_ = false;
  }
  if (gaveUp) {
    // Runs after the block because the import locks addressBookLock_ itself.
    initAddressBook(1);
    syncInProgress_ = false;
    postDidFinish();
    return;
  }
  // Only numbers that are in the store now are looked up.
  if (saved)
    for (const auto& phone : fill.newPhones) sendSingleLookup(phone);
  postDidFinish();
}

bool AddressBookManager::isAddressBookActivityDone() {
  // Tests whether an import, a sync or a marking holds the lock, without waiting for it. The
  // answer holds only for this moment, as another run may start right after the unlock.
  if (!addressBookLock_.try_lock()) return false;
  addressBookLock_.unlock();
  return true;
}

void AddressBookManager::addPerson(const AddressBookPerson& person) {
  if (!accessGranted_) return;
  FillContext fill{ownIdentity(), deps_.addressBook->compositeNameFormat(), {}, {}, {}};
  bool saved = false;
  {
    std::lock_guard lock(addressBookLock_);
    // Uses the context of the calling thread, unlike the import and sync, which open background
    // contexts of their own.
    auto context = deps_.store ? deps_.store->contextForCallingThread() : nullptr;
    if (!context) return;
    if (ObjectPtr added = insertPerson(person, /*isNew=*/true, *context, fill)) {
      // insertPerson was told the person is new, so its phones were not queued during the fill and
      // are collected here.
      for (const auto& phone : added->toMany(kPhoneRelationship)) fill.newPhones.push_back(phone);
    }
    saved = context->save();
  }
  // Sent after the lock is released and only for stored numbers; an answer about an unsaved phone
  // would find nothing to mark.
  if (saved)
    for (const auto& phone : fill.newPhones) sendSingleLookup(phone);
}

void AddressBookManager::markNumberAsZuvo(const std::string& globalizedNumber) {
  if (!accessGranted_) return;
  {
    std::lock_guard lock(addressBookLock_);
    auto context = deps_.store ? deps_.store->newBackgroundContext() : nullptr;
    if (context) {
      bool changed = false;
      // Several people may share a number, so each matching Phone is marked. The store is saved
      // only if a mark was really new.
      for (const auto& phone : contacts_store::phonesWithGlobalizedNumber(*context, globalizedNumber)) {
        if (contacts_store::markPhoneAsServiceUser(phone)) changed = true;
      }
      if (changed) context->save();
    }
  }
  // Set even when no stored phone matched: the number is known to belong to a user of the service
  // either way.
  if (!prefSet(kHasZuvoContactKey)) setPref(kHasZuvoContactKey, true);
}

std::optional<platform::Bytes> AddressBookManager::getImageFromAddressBook(std::int32_t recordId, bool fullSize) {
  // Without access the picture is reported as missing. With it, a fresh handle reads the picture
  // directly from the address book, so addressBookLock_ is not needed.
  if (!accessGranted_) return std::nullopt;
  return platform::AddressBook::create(deps_.addressBook)->imageData(recordId, fullSize);
}

void AddressBookManager::storeWasRecreated() {
  platform::logWarning(kTag, "the contacts store was replaced by an empty one; the address book is imported again");
  // Imports nothing itself. With the flag gone, the next syncContacts takes the full import path
  // instead of merging against an empty store.
  prefs().remove(kFinishedFirstAddressBookImportKey);
  prefs().synchronize();
}

void AddressBookManager::deletePersistentStore() {
  bool emptied = false;
  {
    std::lock_guard lock(addressBookLock_);
    auto context = deps_.store ? deps_.store->newBackgroundContext() : nullptr;
    if (context) {
      contacts_store::deleteAllObjects(kPhone, *context);
      contacts_store::deleteAllObjects(kPerson, *context);
      platform::StoreError error;
      emptied = context->save(&error);
      if (!emptied) platform::logError(kTag, "the contacts store could not be emptied: " + error.message);
    }
  }
  if (!emptied) return;
  platform::logInfo(kTag, "the contacts store was emptied");
  // An empty store synced would add every person anew with a single lookup per number: the next
  // sync imports in full and looks up in batches instead.
  prefs().remove(kFinishedFirstAddressBookImportKey);
  prefs().synchronize();
}

// --- the lookup service --------------------------------------------------------------------------

void AddressBookManager::getZuvoContacts(bool firstLookup) {
  refreshIdentity();
  bool sent = false;
  {
    std::lock_guard lock(addressBookLock_);
    setPref(kHasZuvoContactKey, false);
    auto context = deps_.store ? deps_.store->newBackgroundContext() : nullptr;
    const std::vector<ObjectPtr> phones =
        context ? contacts_store::fetchGlobalizedNumbers(*context, -1) : std::vector<ObjectPtr>{};
    const std::int64_t n = static_cast<std::int64_t>(phones.size());
    for (std::int64_t start = 0, batch = 0; start < n; start += kLookupBatchSize, ++batch) {
      std::vector<std::string> values;
      for (std::int64_t k = start; k < std::min(n, start + kLookupBatchSize); ++k)
        values.push_back(phones[static_cast<std::size_t>(k)]->text(kGlobalizedNumberHash).value_or(std::string()));
      generateZuvoHttpRequest(batch, std::move(values), firstLookup, std::nullopt);
      sent = true;
    }
  }
  // Without a request no answer will tell the screens that the update is over: this does, once the
  // store is free again.
  if (!sent) {
    if (firstLookup) firstLookupNotDone("found no numbers stored");
    postDidFinish();
  }
}

void AddressBookManager::generateZuvoHttpRequest(std::int64_t batch, std::vector<std::string> values, bool refresh,
                                                 std::optional<std::string> singleNumber) {
  // Must be built before values is moved into the callback below. The body gets the negated flag,
  // while the flag itself goes to the handlers, where true makes the batch handler open chats.
  const std::string body = contactLookupRequestBody(batch, values, ownNumberHash(ownIdentity()), /*refresh=*/!refresh);
  std::weak_ptr<AddressBookManager> weak = weak_from_this();
  // The callback keeps the hashes it asked about, since the answer is read against that list. An
  // answer for a manager that is gone is dropped.
  deps_.lookupTransport->post(body, [weak, refresh, single = std::move(singleNumber),
                                     hashes = std::move(values)](const ContactLookupReply& reply) {
    if (auto self = weak.lock()) self->contactLookupCompleted(reply, refresh, single, hashes);
  });
}

void AddressBookManager::contactLookupCompleted(const ContactLookupReply& reply, bool refresh,
                                                const std::optional<std::string>& single,
                                                const std::vector<std::string>& hashes) {
  if (reply.failed || reply.status != 200) {
    // Nothing changes; the screens still learn that this request is over.
    platform::logWarning(kTag, reply.failed ? std::string("contacts lookup failed")
                                            : "contacts lookup answered status " + std::to_string(reply.status));
    if (refresh && !single) firstLookupNotDone("failed");
    postDidFinish();
    return;
  }
  const std::optional<std::string> own = PhoneContacts::getMyNumber();
  auto self = shared_from_this();
  if (single) {
    work_.start("contacts-lookup", [self, body = reply.body, refresh, own, number = *single] {
      self->handleZuvoSingleContactLookup(body, refresh, own, number);
    });
  } else {
    work_.start("contacts-lookup", [self, body = reply.body, refresh, own, hashes] {
      self->handleZuvoMultipleContactLookup(body, refresh, own, hashes);
    });
  }
}

void AddressBookManager::noteFound(bool found) {
  // Only ever moves the flag from false to true. Batches are answered separately: if one finds a
  // user and a later one does not, the flag stays true until getZuvoContacts resets it.
  if (!prefSet(kHasZuvoContactKey)) setPref(kHasZuvoContactKey, found);
}

void AddressBookManager::handleZuvoMultipleContactLookup(const std::string& body, bool refresh,
                                                         const std::optional<std::string>& own,
                                                         const std::vector<std::string>& hashes) {
  const ContactLookupAnswer answer = parseContactLookupAnswer(body, hashes.size());
  if (!answer.isObject) {
    platform::logWarning(kTag, "the contacts lookup answer is not a JSON object");
    if (refresh) firstLookupNotDone("had an answer that is not a JSON object");
  }
  const std::set<std::string> users = foundHashes(answer, hashes);
  std::vector<ContactsChatParticipant> participants;
  {
    std::lock_guard lock(addressBookLock_);
    bool found = false;
    auto context = !users.empty() && deps_.store ? deps_.store->newBackgroundContext() : nullptr;
    if (context) {
      for (const auto& hash : users) {
        for (const auto& phone : contacts_store::phonesWithHash(*context, hash)) {
          const auto stripped = phone->text(kStrippedNumber).value_or(std::string());
          if (own && stripped == *own) continue;  // the user's own number
          contacts_store::markPhoneAsServiceUser(phone);
          found = true;
          if (refresh) {
            auto person = phone->toOne(kPersonRelationship);
            participants.push_back({person ? person->text(kFirstName).value_or(std::string()) : std::string(),
                                    person ? person->text(kLastName).value_or(std::string()) : std::string(),
                                    stripped});
          }
        }
      }
      if (context->hasChanges()) context->save();
    }
    noteFound(found);
  }
  // After the lock: the chat registry takes locks of its own.
  if (!participants.empty()) {
    auto registry = chats();
    for (const auto& participant : participants) registry->chatWithParticipants({participant});
  }
  postDidFinish();
}

void AddressBookManager::handleZuvoSingleContactLookup(const std::string& body, bool,
                                                       const std::optional<std::string>& own,
                                                       const std::string& singleNumber) {
  const ContactLookupAnswer answer = parseContactLookupAnswer(body, 1);
  // The emptiness test comes first: an answer that could not be read may hold no result, and that
  // counts as "not a user".
  const bool isUser = !answer.found.empty() && answer.found.front();
  std::vector<ContactsChatParticipant> participants;
  {
    std::lock_guard lock(addressBookLock_);
    bool found = false;
    auto context = isUser && deps_.store ? deps_.store->newBackgroundContext() : nullptr;
    if (context) {
      // Finds the phones by globalized number and not by hash, so the same number under several
      // people is marked for each of them.
      for (const auto& phone : contacts_store::phonesWithGlobalizedNumber(*context, singleNumber)) {
        const auto stripped = phone->text(kStrippedNumber).value_or(std::string());
        if (own && stripped == *own) continue;
        contacts_store::markPhoneAsServiceUser(phone);
        found = true;
        auto person = phone->toOne(kPersonRelationship);
        // Unlike the batch handler, this one collects participants whatever the flag says, so a
        // newly added number that belongs to a user leads to a chat.
        participants.push_back({person ? person->text(kFirstName).value_or(std::string()) : std::string(),
                                person ? person->text(kLastName).value_or(std::string()) : std::string(), stripped});
      }
      if (context->hasChanges()) context->save();
    }
    noteFound(found);
  }
  // Done after the lock, as in the batch handler, because the registry takes locks of its own.
  if (!participants.empty()) {
    auto registry = chats();
    for (const auto& participant : participants) registry->chatWithParticipants({participant});
  }
}

// --- class operations ----------------------------------------------------------------------------

std::string AddressBookManager::getFullNameFromFirstName(const std::string& first, const std::string& last) {
  // The class operations from here on go through instance(), so the first one called may create
  // the shared manager and with it request address-book access.
  return instance().directory().getFullNameFromFirstName(first, last);
}

ObjectPtr AddressBookManager::lookupPhoneNumber(const std::string& strippedNumber) {
  return instance().directory().lookupPhoneNumber(strippedNumber);
}

std::optional<std::string> AddressBookManager::lookupPhoneNumberAsFullName(const std::string& strippedNumber) {
  return instance().directory().lookupPhoneNumberAsFullName(strippedNumber);
}

std::size_t AddressBookManager::numberOfZuVoContacts() { return instance().directory().numberOfZuVoContacts(); }

ObjectPtr AddressBookManager::lookupRecord(std::int32_t record) { return instance().directory().lookupRecord(record); }

std::optional<std::string> AddressBookManager::lookupRecordAsFullName(std::int32_t record) {
  return instance().directory().lookupRecordAsFullName(record);
}

// Passes both the record and the number on, whereas the overload above searches by record alone.
ObjectPtr AddressBookManager::lookupRecord(std::int32_t record, const std::string& globalizedNumber) {
  return instance().directory().lookupRecord(record, globalizedNumber);
}

std::optional<std::string> AddressBookManager::lookupRecordWithPhoneNumberAsFullName(
    std::int32_t record, const std::string& globalizedNumber) {
  return instance().directory().lookupRecordWithPhoneNumberAsFullName(record, globalizedNumber);
}

}  // namespace zuvo
