#include "platform/addressbook/AddressBookSource.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include <system_error>

#include "platform/addressbook/AddressBookDocument.h"
#include "platform/addressbook/AddressBookFileWatcher.h"
#include "platform/addressbook/VCardImport.h"
#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"

namespace zuvo::platform {

namespace {

constexpr std::string_view kTag = "addressbook";

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<AddressBookSource>& sharedSlot() {
  static std::shared_ptr<AddressBookSource> slot;
  return slot;
}

enum class ReadOutcome { Read, Absent, Failed };

ReadOutcome readDocument(const std::filesystem::path& file, AddressBookDocument& doc) {
  std::error_code ec;
  // exists() leaves ec clear when the file is plainly not there and sets it when the check itself
  // fails, as in a folder that may not be searched. Only the first counts as an empty book.
  if (!std::filesystem::exists(file, ec)) {
    doc = AddressBookDocument{};
    return ec ? ReadOutcome::Failed : ReadOutcome::Absent;
  }
  auto text = AtomicFile::read(file, AddressBookDocument::kMaxFileBytes);
  if (!text) {
    logWarning(kTag, "cannot read " + file.string() + " (unreadable or too large); the address book stays as it was");
    return ReadOutcome::Failed;
  }
  std::string why;
  auto parsed = AddressBookDocument::parse(*text, &why);
  if (!parsed) {
    logWarning(kTag, file.string() + " is not an address book (" + why + "); the address book stays as it was");
    return ReadOutcome::Failed;
  }
  doc = std::move(*parsed);
  return ReadOutcome::Read;
}

// What a card holds, as a digest: the same card read again has the same one.
std::string cardDigest(const AddressBookPerson& card) {
  nlohmann::json j = nlohmann::json::array();
  auto text = [](const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); };
  j.push_back(text(card.firstName));
  j.push_back(text(card.lastName));
  j.push_back(text(card.organization));
  j.push_back(text(card.uid));
  for (const auto* values : {&card.phoneNumbers, &card.emailAddresses}) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& v : *values) list.push_back({v.label, v.value});
    j.push_back(std::move(list));
  }
  return hexString(md5Digest(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)), false);
}

bool sameNames(const AddressBookPerson& a, const AddressBookPerson& b) {
  return a.firstName == b.firstName && a.lastName == b.lastName && a.organization == b.organization;
}

// Whether a card read from a vCard file is a person of the book as it stands: the same UID when
// the card has one, else the same names and the same numbers.
bool isSameCard(const AddressBookPerson& card, const AddressBookPerson& person) {
  if (card.uid) return person.uid == card.uid;
  if (person.uid || !sameNames(card, person)) return false;
  auto numbers = [](const AddressBookPerson& p) {
    std::vector<std::string> out;
    for (const auto& n : p.phoneNumbers) out.push_back(n.value);
    std::sort(out.begin(), out.end());
    return out;
  };
  return numbers(card) == numbers(person);
}

// The person a changed card of a file read again stands for, or nullptr when it is new. A card
// with a UID is the person with that UID. A card without one is the person imported from a card
// with the same names that the file no longer holds as it was (its numbers or addresses were
// edited), when exactly one such person exists; people not imported from a vCard are never taken.
AddressBookPerson* editedPerson(const AddressBookPerson& card, std::vector<AddressBookPerson>& people,
                                const std::set<std::string>& fileDigests) {
  if (card.uid) {
    for (auto& person : people)
      if (person.uid == card.uid) return &person;
    return nullptr;
  }
  AddressBookPerson* found = nullptr;
  for (auto& person : people) {
    if (person.uid || !person.vcardDigest || fileDigests.count(*person.vcardDigest) || !sameNames(card, person))
      continue;
    if (found) return nullptr;  // two could be meant: the card is taken as a new person
    found = &person;
  }
  return found;
}

bool hasPeopleWithoutDigest(const std::vector<AddressBookPerson>& people) {
  return std::any_of(people.begin(), people.end(), [](const AddressBookPerson& p) { return !p.uid && !p.vcardDigest; });
}

// Gives the digest of a card without a UID to the one person without a digest that holds the card
// as it is (names and numbers); with none or two such people, nobody gets it. Answers whether one did.
bool giveDigest(const AddressBookPerson& card, std::vector<AddressBookPerson>& people) {
  if (card.uid) return false;
  AddressBookPerson* found = nullptr;
  for (auto& person : people) {
    if (person.vcardDigest || !isSameCard(card, person)) continue;
    if (found) return false;
    found = &person;
  }
  if (!found) return false;
  found->vcardDigest = card.vcardDigest ? *card.vcardDigest : cardDigest(card);
  return true;
}

}  // namespace

AddressBookSource::AddressBookSource(std::optional<std::filesystem::path> file)
    : file_(std::move(file)), people_(std::make_shared<const People>()) {}

AddressBookSource::~AddressBookSource() { stopWatching(); }

std::shared_ptr<AddressBookSource> AddressBookSource::createInMemory() {
  auto source = std::shared_ptr<AddressBookSource>(new AddressBookSource(std::nullopt));
  source->loaded_ = true;
  return source;
}

bool AddressBookSource::isLoaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

// A failed first read is not reported here: the source comes back empty, with isLoaded() false.
std::shared_ptr<AddressBookSource> AddressBookSource::createForFile(std::filesystem::path file) {
  auto source = std::shared_ptr<AddressBookSource>(new AddressBookSource(std::move(file)));
  source->reload();
  return source;
}

std::shared_ptr<AddressBookSource> AddressBookSource::shared() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = createForFile(HomeFolder::current().addressBookPath());
  return slot;
}

// Setting null makes the next shared() build a source from the home folder current at that time.
void AddressBookSource::setShared(std::shared_ptr<AddressBookSource> source) {
  std::lock_guard lock(sharedMutex());
  sharedSlot() = std::move(source);
}

AddressBookSource::Snapshot AddressBookSource::snapshot() const {
  std::lock_guard lock(mutex_);
  return people_;
}

CompositeNameFormat AddressBookSource::compositeNameFormat() const {
  std::lock_guard lock(mutex_);
  return nameFormat_;
}

AddressBookAuthorizationStatus AddressBookSource::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void AddressBookSource::requestAccess(std::function<void(bool granted)> completion) {
  bool granted;
  {
    std::lock_guard lock(mutex_);
    ++accessRequests_;
    // Only a request made while undetermined changes the status; later ones repeat the decision,
    // and Restricted answers false like Denied.
    if (status_ == AddressBookAuthorizationStatus::NotDetermined) {
      status_ = accessAnswer_ ? AddressBookAuthorizationStatus::Authorized : AddressBookAuthorizationStatus::Denied;
    }
    granted = status_ == AddressBookAuthorizationStatus::Authorized;
  }
  if (!completion) return;
  // Runs without mutex_, so the completion may call back into this source.
  Thread::start(
      "addressbook-access", [completion = std::move(completion), granted] { completion(granted); }, /*detached=*/true);
}

bool AddressBookSource::reload() {
  if (!file_) return false;
  std::lock_guard fileLock(fileMutex_);
  return reloadLocked();
}

// Reads and parses before taking mutex_, so getters are not held up by file access.
bool AddressBookSource::reloadLocked() {
  AddressBookDocument doc;
  if (readDocument(*file_, doc) == ReadOutcome::Failed) {
    std::lock_guard lock(mutex_);
    if (!loaded_) unreadableSinceStart_ = true;
    return false;
  }
  std::unique_lock lock(mutex_);
  // A file without an authorization leaves the current status alone, while one without a name
  // order resets it to first name first.
  if (doc.authorization) status_ = *doc.authorization;
  nameFormat_ = doc.nameFormat.value_or(CompositeNameFormat::FirstNameFirst);
  // The first good read of a file that was unreadable at start is news even when it finds no one.
  const bool recovered = !std::exchange(loaded_, true) && unreadableSinceStart_;
  // Equal people end the reload quietly, even if the status or name order changed. This also keeps
  // a watcher event caused by an import from announcing the same people twice.
  if (doc.people == *people_ && !recovered) return true;
  replacePeople(std::move(doc.people), lock);
  return true;
}

bool AddressBookSource::startWatching(RunLoop& loop) {
  if (!file_) return false;
  std::lock_guard lock(mutex_);
  if (watcher_) return true;
  // The source owns the watcher, so a strong pointer in its callback would form a cycle and keep
  // both alive.
  std::weak_ptr<AddressBookSource> weak = weak_from_this();
  auto watcher = std::make_unique<AddressBookFileWatcher>(*file_, [weak] {
    if (auto self = weak.lock()) self->reload();
  });
  if (!watcher->start(loop)) return false;
  watcher_ = std::move(watcher);
  return true;
}

void AddressBookSource::stopWatching() {
  std::unique_ptr<AddressBookFileWatcher> watcher;
  {
    std::lock_guard lock(mutex_);
    watcher = std::move(watcher_);
  }
  if (watcher) watcher->stop();
}

std::optional<std::size_t> AddressBookSource::importVCard(std::string_view text) {
  if (!file_) return std::nullopt;
  std::lock_guard fileLock(fileMutex_);
  AddressBookDocument doc;
  if (readDocument(*file_, doc) == ReadOutcome::Failed) return std::nullopt;
  const std::string digest = hexString(md5Digest(text), false);
  const bool seen = std::find(doc.importedVCards.begin(), doc.importedVCards.end(), digest) != doc.importedVCards.end();
  if (seen && !hasPeopleWithoutDigest(doc.people)) return 0;
  VCardImportResult cards = VCardImport::parse(text);
  if (seen) {
    // A file read before people kept the digest of their card: they get it now, so that a later
    // edit of the card finds its person.
    std::size_t given = 0;
    for (auto& card : cards.people) given += giveDigest(card, doc.people) ? 1 : 0;
    if (given && !AtomicFile::write(*file_, doc.toJson())) return std::nullopt;
    return 0;
  }
  // A changed file comes back whole: cards read before are left alone, an edited card updates its
  // person (record id, picture and anything else the card does not hold stay), and only the cards
  // not in the book yet are added.
  std::set<std::string> fileDigests;
  for (auto& card : cards.people) {
    card.vcardDigest = cardDigest(card);
    fileDigests.insert(*card.vcardDigest);
  }
  std::size_t known = 0;
  std::size_t updated = 0;
  std::erase_if(cards.people, [&](AddressBookPerson& card) {
    const bool unchanged = std::any_of(doc.people.begin(), doc.people.end(), [&card](const AddressBookPerson& p) {
      return p.vcardDigest == card.vcardDigest;
    });
    if (unchanged) {
      ++known;
      return true;
    }
    if (AddressBookPerson* person = editedPerson(card, doc.people, fileDigests)) {
      person->firstName = std::move(card.firstName);
      person->lastName = std::move(card.lastName);
      person->organization = std::move(card.organization);
      person->phoneNumbers = std::move(card.phoneNumbers);
      person->emailAddresses = std::move(card.emailAddresses);
      person->vcardDigest = std::move(card.vcardDigest);
      ++updated;
      return true;
    }
    // People imported before digests were kept, or written into the book by hand.
    const bool same = std::any_of(doc.people.begin(), doc.people.end(),
                                  [&card](const AddressBookPerson& person) { return isSameCard(card, person); });
    if (same) {
      giveDigest(card, doc.people);
      ++known;
    }
    return same;
  });
  normalizeAddressBookPeople(doc.people);
  const std::size_t added = cards.people.size();
  if (doc.people.size() + added > AddressBookDocument::kMaxPeople) {
    logWarning(kTag, "the vCard import would pass the address book's size limit; nothing imported");
    return std::nullopt;
  }
  doc.append(std::move(cards.people));
  doc.importedVCards.push_back(digest);
  if (!AtomicFile::write(*file_, doc.toJson())) return std::nullopt;
  logInfo(kTag, "imported " + std::to_string(added) + " people from a vCard file (" + std::to_string(updated) +
                    " updated, " + std::to_string(known) + " already in the address book, " +
                    std::to_string(cards.skippedCards) + " cards skipped)");
  reloadLocked();
  return added;
}

AddressBookSource::CallbackId AddressBookSource::addChangeCallback(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  // Ids are not reused, so a late removal cannot hit a newer callback.
  const CallbackId id = nextCallback_++;
  callbacks_.emplace(id, std::make_shared<std::function<void()>>(std::move(callback)));
  return id;
}

void AddressBookSource::removeChangeCallback(CallbackId id) {
  std::lock_guard lock(mutex_);
  callbacks_.erase(id);
}

void AddressBookSource::willCopyPeople() {
  std::unique_lock lock(mutex_);
  ++copies_;
  if (!copiesHeld_) return;
  ++copiesWaiting_;
  // Wakes waitForHeldCopies(), which shares this condition variable with the copies waiting here.
  latchChanged_.notify_all();
  // A latch a test forgot to release must not hang the process: give up after a minute.
  SystemClock realTime;
  realTime.waitUntil(lock, latchChanged_, realTime.monotonic() + 60.0, [this] { return !copiesHeld_; });
  --copiesWaiting_;
}

void AddressBookSource::setPeople(People people) {
  normalizeAddressBookPeople(people);
  std::unique_lock lock(mutex_);
  replacePeople(std::move(people), lock);
}

// Expects lock to hold mutex_ and returns with it released; callers must not touch guarded state
// afterwards.
void AddressBookSource::replacePeople(People people, std::unique_lock<std::mutex>& lock) {
  people_ = std::make_shared<const People>(std::move(people));
  ++changes_;
  lock.unlock();
  notifyChanged();
}

void AddressBookSource::notifyChanged() {
  std::weak_ptr<AddressBookSource> weak = weak_from_this();
  // The callbacks are looked up when this block runs, not when the change happens, so one added in
  // between is told as well. Each change queues its own round.
  RunLoop::main().perform([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::vector<std::pair<CallbackId, std::shared_ptr<std::function<void()>>>> callbacks;
    {
      std::lock_guard lock(self->mutex_);
      callbacks.assign(self->callbacks_.begin(), self->callbacks_.end());
    }
    // Walks a copy because callbacks run unlocked and may add or remove entries. The shared
    // pointer keeps a callback alive even if it removes itself while running.
    for (auto& [id, callback] : callbacks) {
      {
        // Removed by an earlier callback of this round: not called.
        std::lock_guard lock(self->mutex_);
        if (!self->callbacks_.count(id)) continue;
      }
      (*callback)();
    }
  });
}

// Tells no callback, and a later reload replaces the status if the file carries an authorization.
void AddressBookSource::setAuthorizationStatus(AddressBookAuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void AddressBookSource::setAccessAnswer(bool grant) {
  std::lock_guard lock(mutex_);
  accessAnswer_ = grant;
}

void AddressBookSource::setCompositeNameFormat(CompositeNameFormat format) {
  std::lock_guard lock(mutex_);
  nameFormat_ = format;
}

void AddressBookSource::holdCopies() {
  std::lock_guard lock(mutex_);
  copiesHeld_ = true;
}

void AddressBookSource::releaseCopies() {
  std::lock_guard lock(mutex_);
  copiesHeld_ = false;
  // Waiters check copiesHeld_ again on waking, so a new hold placed before that keeps them
  // waiting.
  latchChanged_.notify_all();
}

bool AddressBookSource::waitForHeldCopies(std::size_t count, double realSeconds) const {
  std::unique_lock lock(mutex_);
  SystemClock realTime;
  // Looks at the copies waiting at this moment; those already let through no longer count.
  return realTime.waitUntil(lock, latchChanged_, realTime.monotonic() + realSeconds,
                            [&] { return copiesWaiting_ >= count; });
}

std::size_t AddressBookSource::copyCount() const {
  std::lock_guard lock(mutex_);
  return copies_;
}

std::size_t AddressBookSource::accessRequestCount() const {
  std::lock_guard lock(mutex_);
  return accessRequests_;
}

// Counts lists put in place, not callbacks run; a reload that finds the same people normally adds
// nothing.
std::size_t AddressBookSource::changeCount() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

}  // namespace zuvo::platform
