#pragma once
// What the chat list, conversation and push-to-talk screens reach beyond the view tree: the chat
// registry, the session manager, the control channel, the sounds, the contacts store and the
// starting of background work. The process's real parts by default; tests install fakes.
//
// current() hands out a snapshot: a screen's background thread keeps the services it started with
// even when a test installs others meanwhile.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zuvo {

class ChatManager;
class SessionRequestController;

struct ScreenServices {
  // Chat registry.
  std::function<ChatManager&()> chatManager;

  // Session manager.
  std::function<bool()> getAllowSession;
  std::function<std::string()> getMessage;
  std::function<bool()> isInSession;
  std::function<void(bool)> setButtonDown;
  std::function<void(std::int32_t, const std::string&, std::int32_t, bool, std::vector<std::string>)> startSession;
  std::function<void()> stopSession;

  // Control channel. requestSession blocks its caller up to 10 s: 0 proceed, 1 peers not on the
  // service, 2 no answer.
  std::function<std::int32_t(const std::vector<std::string>&, std::shared_ptr<SessionRequestController>)>
      requestSession;
  std::function<std::int32_t()> getSessionId;
  std::function<std::string()> getMediaServerHost;
  std::function<std::int32_t()> getMediaServerPort;
  std::function<void()> forceRestart;
  std::function<bool()> isConnected;

  // Sounds.
  std::function<void()> buttonUpSound;
  std::function<void()> playErrorSound;

  // Contacts store.
  std::function<bool()> isAddressBookActivityDone;
  std::function<void(int)> initAddressBook;
  std::function<void()> syncContacts;
  std::function<void(bool)> getZuvoContacts;
  std::function<void()> showContactAccessAlertIfNeeded;

  // Runs `work` on a background thread of its own.
  std::function<void(std::string name, std::function<void()> work)> performInBackground;

  // The process's real parts.
  static ScreenServices real();

  static std::shared_ptr<const ScreenServices> current();
  static void install(ScreenServices services);
  // Back to real().
  static void reset();
};

}  // namespace zuvo
