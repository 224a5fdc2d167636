#include "app/ContactsServices.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/AlertViewContactAccessAlert.h"
#include "app/ObjectStoreStack.h"
#include "contacts/AddressBookManager.h"
#include "contacts/BackgroundWork.h"
#include "contacts/ContactsStore.h"
#include "contacts/PhoneContacts.h"
#include "platform/addressbook/AddressBookFileWatcher.h"
#include "platform/addressbook/AddressBookSource.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UserAgent.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"

namespace zuvo {

namespace {

constexpr std::string_view kTag = "contacts";

// The application's object store behind the contacts code's interface.
class ObjectStoreContactsStore final : public ContactsStore {
public:
  explicit ObjectStoreContactsStore(std::shared_ptr<ObjectStoreStack> stack) : stack_(std::move(stack)) {}
  std::shared_ptr<platform::ObjectContext> newBackgroundContext() override { return stack_->newBackgroundContext(); }
  std::shared_ptr<platform::ObjectContext> mainContext() override { return stack_->managedObjectContext(); }

private:
  std::shared_ptr<ObjectStoreStack> stack_;
};

// Returns the client that was shared before, which keeps running what it was given.
std::shared_ptr<platform::HttpClient> configureHttp() {
  const platform::Bundle& bundle = platform::Bundle::main();
  platform::UserAgentParts parts;
  parts.displayName = bundle.displayName();
  parts.bundleName = bundle.bundleName();
  parts.shortVersion = bundle.shortVersionString();
  parts.buildVersion = bundle.version();
  utsname host{};
  // If uname fails, the three system fields keep their defaults and the User-Agent is formatted
  // without them.
  if (uname(&host) == 0) {
    parts.deviceModel = host.machine;
    parts.systemName = host.sysname;
    parts.systemVersion = host.release;
  }
  parts.localeIdentifier = platform::currentLocaleIdentifier();
  platform::setDefaultUserAgent(platform::formatUserAgent(parts));

  platform::HttpClientOptions options;
  options.http.caFile = platform::Settings::current()->caFile();
  return platform::HttpClient::setShared(std::make_shared<platform::HttpClient>(options));
}

// A vCard file by its name: "*.vcf" in any case.
bool isVCardFileName(std::string_view name) {
  if (name.size() <= 4 || name.front() == '.') return false;
  std::string ext(name.substr(name.size() - 4));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".vcf";
}

// Every vCard file of the home folder goes into the address book; the book remembers each file's
// digest, so a file read before is not read again, and a changed one adds its new cards and
// updates the edited ones.
void importVCards(platform::AddressBookSource& book, const std::filesystem::path& home) {
  std::vector<std::filesystem::path> cards;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(home, ec)) {
    if (entry.is_regular_file(ec) && isVCardFileName(entry.path().filename().string())) cards.push_back(entry.path());
  }
  std::sort(cards.begin(), cards.end());
  for (const auto& card : cards) {
    auto text = platform::AtomicFile::read(card, 16u << 20);
    if (!text) {
      platform::logWarning(kTag, "cannot read " + card.filename().string());
      continue;
    }
    if (!book.importVCard(*text)) platform::logWarning(kTag, "could not import " + card.filename().string());
  }
}

}  // namespace

struct ContactsServices::State {
  std::shared_ptr<platform::HttpClient> previousHttpClient;
  std::shared_ptr<ObjectStoreStack> stack;
  std::shared_ptr<platform::AddressBookSource> book;
  std::unique_ptr<platform::AddressBookFileWatcher> vcards;
  std::shared_ptr<AddressBookManager> manager;
  BackgroundWork work;
  platform::ObserverToken finished;
  platform::ObserverToken becameActive;
};

ContactsServices::ContactsServices(std::unique_ptr<State> state) : state_(std::move(state)) {}

ContactsServices::~ContactsServices() {
  platform::NotificationCenter::defaultCenter().removeObserver(state_->finished);
  platform::NotificationCenter::defaultCenter().removeObserver(state_->becameActive);
  state_->book->stopWatching();
  state_->vcards->stop();
  // Work still running ends with the process; give it a moment to finish its writes.
  state_->work.waitForIdle(5.0);
  state_->manager->waitForBackgroundWork(5.0);
}

const std::shared_ptr<ObjectStoreStack>& ContactsServices::objectStore() const { return state_->stack; }

std::unique_ptr<ContactsServices> startContactsServices() {
  auto state = std::make_unique<ContactsServices::State>();
  const platform::HomeFolder home = platform::HomeFolder::current();
  state->previousHttpClient = configureHttp();

  state->stack = std::make_shared<ObjectStoreStack>(home.documentsPath());
  state->stack->startObservingSaves();

  state->book = platform::AddressBookSource::createForFile(home.addressBookPath());
  importVCards(*state->book, home.root());
  platform::AddressBookSource::setShared(state->book);
  state->book->startWatching(platform::RunLoop::main());
  // A vCard file written, replaced or added while the client runs is read on a thread of its own
  // (the import writes addressbook.json, whose watcher then tells the contacts store).
  state->vcards = std::make_unique<platform::AddressBookFileWatcher>(
      home.root(), [](std::string_view name) { return isVCardFileName(name); },
      [work = state->work, book = std::weak_ptr<platform::AddressBookSource>(state->book),
       root = home.root()]() mutable {
        work.start("vcard-import", [book, root] {
          if (auto b = book.lock()) importVCards(*b, root);
        });
      });
  state->vcards->start(platform::RunLoop::main());

  AddressBookManager::Dependencies dependencies;
  dependencies.store = std::make_shared<ObjectStoreContactsStore>(state->stack);
  dependencies.addressBook = state->book;
  dependencies.accessAlert = std::make_shared<AlertViewContactAccessAlertPresenter>();
  AddressBookManager::configureShared(std::move(dependencies));
  state->manager = AddressBookManager::instancePtr();

  // A damaged store is replaced when it is opened: open it now, before any import or sync reads
  // the import preference.
  state->stack->setStoreRecreatedHandler([manager = state->manager] { manager->storeWasRecreated(); });
  (void)state->stack->persistentStoreCoordinator();

  std::weak_ptr<AddressBookManager> weakManager = state->manager;
  state->finished = platform::NotificationCenter::defaultCenter().addObserver(
      nullptr, kDidFinishContactUpdateNotification, nullptr, [weakManager](const platform::Notification&) {
        platform::RunLoop::main().perform([weakManager] {
          auto manager = weakManager.lock();
          if (!manager) return;
          platform::logInfo(kTag, "contacts updated: " + std::to_string(manager->directory().numberOfZuVoContacts()) +
                                      " people use the service");
        });
      });

  // Nothing is imported before a number is entered (a fresh install stays on the welcome screen
  // with an empty store); the profile screen imports once the number is there.
  if (PhoneContacts::isPhoneContactsEnabled()) {
    state->manager->startUpContactsWork();
  } else {
    platform::logInfo(kTag, "no own number yet: the address book is not imported");
  }
  // A first lookup that failed or found nothing is tried again each time the client comes to the
  // front.
  state->becameActive = platform::NotificationCenter::defaultCenter().addObserver(
      nullptr, platform::ui::kApplicationDidBecomeActiveNotification, nullptr,
      [weakManager](const platform::Notification&) {
        if (!PhoneContacts::isPhoneContactsEnabled()) return;
        if (auto manager = weakManager.lock()) manager->startFirstLookupIfDue();
      });
  return std::unique_ptr<ContactsServices>(new ContactsServices(std::move(state)));
}

}  // namespace zuvo
