/*
 * Binds the services table to the process-wide managers and keeps one shared, immutable table
 * behind a mutex. current() builds the real table on first use and hands out shared ownership of
 * it. install() and reset() replace the stored pointer and leave tables already handed out
 * untouched, so a caller that holds its pointer goes on with the same functions whatever happens
 * later.
 */
#include "app/screens/ScreenServices.h"

#include <mutex>
#include <thread>

#include "chat/ChatManager.h"
#include "contacts/AddressBookManager.h"
#include "net/ControlRxTx.h"
#include "net/SessionRequestController.h"
#include "platform/base/CrashReporter.h"
#include "session/SessionManager.h"
#include "session/ZuVOSounds.h"

namespace zuvo {

namespace {

// A function-local static is built on first use and thread-safely, so the table can be asked for
// during static initialization too.
std::mutex& servicesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Null stands for "nothing installed". It is read and written with servicesMutex() held.
std::shared_ptr<const ScreenServices>& installed() {
  static std::shared_ptr<const ScreenServices> services;
  return services;
}

}  // namespace

ScreenServices ScreenServices::real() {
  ScreenServices s;
  // The return type is spelled out because a lambda without it would return the manager by value.
  // The instance is looked up at each call, so building the table does not create it.
  s.chatManager = []() -> ChatManager& { return ChatManager::instance(); };
  s.getAllowSession = [] { return SessionManager::getAllowSession(); };
  s.getMessage = [] { return SessionManager::getMessage(); };
  s.isInSession = [] { return SessionManager::isInSession(); };
  s.setButtonDown = [](bool down) { SessionManager::setButtonDown(down); };
  s.startSession = [](std::int32_t id, const std::string& host, std::int32_t port, bool initiated,
                      std::vector<std::string> destinations) {
    SessionManager::startSession(id, host, port, initiated, std::move(destinations));
  };
  s.stopSession = [] { SessionManager::stopSession(); };
  s.requestSession = [](const std::vector<std::string>& destinations,
                        std::shared_ptr<SessionRequestController> controller) {
    return ControlRxTx::instance().requestSession(destinations, std::move(controller));
  };
  s.getSessionId = [] { return ControlRxTx::instance().getSessionId(); };
  s.getMediaServerHost = [] { return ControlRxTx::instance().getMediaServerHost(); };
  s.getMediaServerPort = [] { return ControlRxTx::instance().getMediaServerPort(); };
  s.forceRestart = [] { ControlRxTx::instance().forceRestart(); };
  s.isConnected = [] { return ControlRxTx::instance().isConnected(); };
  s.buttonUpSound = [] { ZuVOSounds::instance().buttonUp(); };
  s.playErrorSound = [] { ZuVOSounds::instance().playErrorSound(); };
  s.isAddressBookActivityDone = [] { return AddressBookManager::instance().isAddressBookActivityDone(); };
  s.initAddressBook = [](int flag) { AddressBookManager::instance().initAddressBook(flag); };
  s.syncContacts = [] { AddressBookManager::instance().syncContacts(); };
  s.getZuvoContacts = [](bool first) { AddressBookManager::instance().getZuvoContacts(first); };
  s.showContactAccessAlertIfNeeded = [] { AddressBookManager::instance().showContactAccessAlertIfNeeded(); };
  s.performInBackground = [](std::string, std::function<void()> work) {
    // Detached, so nobody can wait for the thread: `work` has to own what it uses. An exception
    // that leaves it ends the process.
    std::thread([work = std::move(work)] {
      platform::CrashReporter::prepareThread();
      work();
    }).detach();
  };
  return s;
}

std::shared_ptr<const ScreenServices> ScreenServices::current() {
  std::lock_guard lock(servicesMutex());
  auto& services = installed();
  // Built under the lock, so two first callers get the same table. real() does not take this
  // mutex, so the call cannot deadlock.
  if (!services) services = std::make_shared<const ScreenServices>(real());
  return services;
}

void ScreenServices::install(ScreenServices services) {
  std::lock_guard lock(servicesMutex());
  // A new object instead of a change in place: threads may still be calling through the old one.
  installed() = std::make_shared<const ScreenServices>(std::move(services));
}

void ScreenServices::reset() {
  std::lock_guard lock(servicesMutex());
  // The next current() finds null and builds the real table again.
  installed().reset();
}

}  // namespace zuvo
