#pragma once
// The process-wide owner of all chats and the entry point of chat messaging.
//
// This file declares the registry: the table of chats by id, loaded from the archives when the
// manager is made, finding or creating the chat of a set of people, removal, counts, the chat that
// holds a message, and saving. Sending with acknowledgement, media transfer and incoming messages
// are operations of the same class, kept in files of their own beside ChatRegistry.cpp.
//
// Locks, always taken in this order (a lock is never taken while a later one is held):
//   0. the announcement lock (announceMutex_): held while an acknowledgement or the last time-out
//      decides a message's end and posts its notification, so that the two notifications of one
//      message come in the order of the decisions; no other lock is held while posting,
//   1. the list of messages waiting for acknowledgement (acksMutex_),
//   2. the registry lock (registryMutex_, over chats_),
//   3. the lock of one chat (Chat), then a message's own lock (ChatMediaMessage).
// The lock of the list of media messages waiting for storage URLs (urlsMutex_), the links lock and
// the timer list's lock are each taken alone. Saves of received messages run on a writer thread of
// their own (ChatSaveQueue), which takes only the saved chat's locks and then the links lock.
//
// Timers (acknowledgement and storage time-outs, 20 s, one-shot) run on the main run loop in the
// default mode; HTTP handlers and the upload state run on the main thread too.
//
// Callers: the screens on the main thread, the control thread (incoming calls and messages,
// acknowledgements), background threads of the contacts lookup, the chat screen's sending threads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chat/Chat.h"
#include "chat/ChatContactNames.h"
#include "chat/ChatMediaMessage.h"
#include "chat/ChatParticipant.h"
#include "chat/ChatSaveQueue.h"
#include "net/LocalNotificationPresenter.h"
#include "platform/base/Value.h"

namespace zuvo::platform {
class HttpClient;
class Timer;
struct HttpResponse;
}  // namespace zuvo::platform

namespace zuvo::wire::control {
class ChatMessage;
class ChatMessageAck;
class StorageRespS;
}  // namespace zuvo::wire::control

namespace zuvo {

class ChatControlLink;
class ZuvoChatPair;
class ZuvoMessagePair;

class ChatManager {
public:
  // The process-wide manager, made on first use (from any thread) in the home that is current
  // then, and kept for the life of the process.
  static ChatManager& instance();

  // A manager of its own over the current home's chats (loads them now). The client uses
  // instance(); tests make their own.
  ChatManager();
  ~ChatManager();
  ChatManager(const ChatManager&) = delete;
  ChatManager& operator=(const ChatManager&) = delete;

  // ---- Registry (ChatRegistry.cpp) ----

  // Rewrites each given participant's phoneNumber to its stripped form, then returns the chat of
  // those people (see chatWithParticipantNumbers). The chat holds participants of its own.
  std::shared_ptr<Chat> chatWithParticipants(const Chat::Participants& participants);
  // The chat of these people, created and saved when there is none.
  std::shared_ptr<Chat> chatWithParticipantNumbers(const std::vector<std::string>& numbers);
  // The chat stored under `chatId`, or a new one of these numbers made and registered under
  // `chatId` (not saved). The table is checked and changed under the registry lock; the names are
  // looked up in the contacts store before it is taken.
  std::shared_ptr<Chat> createChatWithParticipantNumbers(const std::vector<std::string>& numbers,
                                                         const std::string& chatId);
  // nullptr for an unknown id.
  std::shared_ptr<Chat> getChat(std::string_view chatId) const;
  // Removes the chat and its archive file; the media files of its messages stay in the folder
  // "media". A chat object still held elsewhere is marked deleted and is never written again. An
  // unknown id does nothing.
  void deleteChat(std::string_view chatId);
  size_t numChats() const;
  // Chats (not messages) with hasUnread set.
  size_t numUnreadChats() const;
  // Every chat, most recent activity first.
  std::vector<std::shared_ptr<Chat>> arrayOfChats() const;
  // The chat whose message list holds this very object; nullptr when none does.
  std::shared_ptr<Chat> chatForMessage(const ChatMediaMessage* message) const;
  std::shared_ptr<Chat> chatForMessage(const std::shared_ptr<ChatMediaMessage>& message) const {
    return chatForMessage(message.get());
  }
  // save() of the chat; failures are logged by the archive writer, not reported further.
  bool saveChat(const std::shared_ptr<Chat>& chat);
  // True while a push-to-talk session runs (SessionManager::isInSession).
  bool isInPTTSession() const;

  // ---- Sending and acknowledgement (ChatManagerSending.cpp) ----

  static constexpr double kAckTimeoutSeconds = 20.0;
  static constexpr int kNumResends = 1;

  // The chat screen's send, on a thread of its own, after it added the message to the chat: the
  // message goes in transit, the chat is saved, and the message is sent to the chat's people.
  void sendMessage(const std::shared_ptr<ChatMediaMessage>& message, const std::shared_ptr<Chat>& chat);
  // A text is written at once; a photo, video or voice note first asks for storage slots.
  void sendMessage(const std::shared_ptr<ChatMediaMessage>& message, const std::vector<std::string>& destinations,
                   int numResends);
  // Tracks the pair (one pending acknowledgement per message: a message already waiting is not
  // sent again), writes its envelope and arms the 20-second time-out. An envelope that cannot fit
  // one frame of the control stream is not written: the message is unconfirmed at once.
  void transmitMessageWithPair(const std::shared_ptr<ZuvoMessagePair>& pair, int numResends);
  // The time-out of one transmission (main thread): a resend while resends remain, else the message
  // is unconfirmed. The acknowledgement and the time-out decide under the same lock.
  void sendMessageDidTimeout(const std::shared_ptr<ZuvoMessagePair>& pair, int numRemainingResends);
  // Control thread. Counts only when its id is waiting and its sender is one of the message's
  // destinations (full globalized forms: country code and number); a late one still turns an
  // unconfirmed message delivered. The notification is posted with no lock of the lists held.
  void didReceiveMessageAck(const wire::control::ChatMessageAck& ack);
  // An acknowledgement of no message to each participant (a conversation screen appeared).
  void sendRefresherAckForChat(const std::shared_ptr<Chat>& chat);
  // Pairs waiting for an acknowledgement, unconfirmed ones included.
  size_t numWaitingForAcks() const;

  // ---- Media transfer (ChatMediaTransfer.cpp) ----

  static constexpr double kStorageTimeoutSeconds = 20.0;
  static constexpr int kNumStorageRequestResends = 5;
  static constexpr int kNumUploadResends = 1;
  static constexpr int kNumPreviewResends = 1;
  // The longest a received photo or video waits for its preview, retries included: then it is
  // stored and acknowledged without a thumbnail, well within the sender's acknowledgement time.
  static constexpr double kPreviewWaitSeconds = 10.0;
  static constexpr const char* kStorageUserAgent = "DarirOravoZavudu";
  // The largest media body, one limit for both sides: the receiver's chat screen fetches no larger
  // content, so the sender uploads none larger (it could be sent, but never opened) and the chat
  // screen refuses a bigger movie when it is picked.
  static constexpr size_t kMaxMediaBytes = size_t(20) << 20;
  static constexpr size_t kMaxPreviewBytes = size_t(1) << 20;
  // How long an upload waits for a video's export to finish before it sends the recorded movie.
  static constexpr double kVideoExportWaitSeconds = 120.0;
  static constexpr double kVideoExportPollSeconds = 0.5;

  // Asks for storage slots for `message` and arms the 20-second time-out; `numResends` more
  // requests follow while the message still waits.
  void sendStorageRequest(const std::shared_ptr<ChatMediaMessage>& message, int numResends);
  void sendStorageRequestDidTimeout(const std::weak_ptr<ChatMediaMessage>& message, int numRemainingResends);
  // Control thread. The oldest waiting message takes the answer (first in, first out); an answer
  // with no message waiting is ignored. The upload runs on the main thread.
  void didReceiveStorageResponse(const wire::control::StorageRespS& response);
  // Main thread. PUT of the content to slot 0 and, with a thumbnail, of the thumbnail to slot 1;
  // once every slot answered 200 the chat message goes out. A failed attempt is repeated
  // `numResends` times with all slots, then the message is unconfirmed.
  void postMediaForMessage(const std::shared_ptr<ChatMediaMessage>& message, std::vector<std::string> putUrls,
                           std::vector<std::string> getUrls, bool uses3rrs, int numResends);
  // Downloads the preview of a received photo or video (retrying `numResends` times), then adds the
  // message to its chat, with the thumbnail when the preview decoded and without it otherwise.
  void fetchThumbnailForPair(const std::shared_ptr<ZuvoChatPair>& pair, platform::Date dateSent, int numResends);
  // Main thread. `previewBody` is the downloaded preview, or null when there is none.
  void didFinishMediaDownloadForChatPair(const std::shared_ptr<ZuvoChatPair>& pair, const platform::Bytes* previewBody,
                                         platform::Date dateSent);
  size_t numWaitingForUrls() const;

  // ---- Incoming messages (ChatIncoming.cpp) ----

  static constexpr const char* kIncomingChatFormat = "Incoming ZuVO chat from %@\n";

  // Who to acknowledge a received message to, once it is on disk.
  using IncomingAck = ChatSaveQueue::Ack;

  // Control thread: a received chat message. The manager acknowledges it to its sender once it is
  // on disk (a message of a kind that is ignored at once), never before: a message whose save fails
  // is not acknowledged, and the sender's resend is tried again.
  void didReceiveMessage(const wire::control::ChatMessage& message, platform::Date dateSent);
  // Adds a received message to its chat unless the chat holds its id, then announces it, saves the
  // chat and presents the local notification. False for a duplicate. With `ack`, the message (or,
  // for a duplicate, the one the chat holds) is acknowledged once a save that holds it is on disk.
  bool deliverReceivedMessage(const std::shared_ptr<Chat>& chat, const std::shared_ptr<ChatMediaMessage>& message,
                              const std::string& fromName, std::optional<IncomingAck> ack = std::nullopt);
  // Waits until every save of received messages asked for so far is written and acknowledged.
  void waitForSaves();
  // Archive writes made for received messages (each may hold many messages).
  std::uint64_t numIncomingSaveWrites() const;
  void postLocalNotificationForMissedChat(const std::shared_ptr<Chat>& chat, const std::string& fromName);
  // The name of a sender: the contacts store's full name, else the number itself.
  std::string senderName(const std::string& phoneNumber) const;

  // ---- Links to other subsystems, installed at start-up (ChatManager.cpp) ----

  // Names of people from the contacts store; nullptr installs the default that knows nobody.
  void setContactNames(std::shared_ptr<ChatContactNames> names);
  std::shared_ptr<ChatContactNames> contactNames() const;
  // Replaces the session manager's answer to "does a push-to-talk session run" (for tests); an
  // empty query asks the session manager again.
  void setSessionQuery(std::function<bool()> query);
  // The control channel's send operations; nullptr puts the process's control channel back.
  void setControlLink(std::shared_ptr<ChatControlLink> link);
  std::shared_ptr<ChatControlLink> controlLink() const;
  // The HTTP client of uploads and preview downloads; nullptr puts back the manager's own (made on
  // first use: previews capped at 1 MiB, uploads at 64 MiB, the CA file of the shared client).
  void setHttpClient(std::shared_ptr<platform::HttpClient> client);
  std::shared_ptr<platform::HttpClient> httpClient() const;
  // Where local notifications go; nullptr: the control channel's presenter, so that calls and chats
  // take one path to the application.
  void setNotificationPresenter(std::shared_ptr<LocalNotificationPresenter> presenter);
  std::shared_ptr<LocalNotificationPresenter> notificationPresenter() const;

private:
  struct UploadAttempt;

  // Sending.
  void writeAndArm(const std::shared_ptr<ZuvoMessagePair>& pair, int numResends);
  bool isWaitingForAckLocked(const ZuvoMessagePair* pair) const;
  // Unconfirmed now, with the failure notification and a save (nothing to wait for).
  void failMessage(const std::shared_ptr<ChatMediaMessage>& message, std::string_view reason);
  void postFailure(const std::shared_ptr<ChatMediaMessage>& message, const std::shared_ptr<Chat>& chat);
  // Media.
  bool removeFromWaitingForUrls(const ChatMediaMessage* message);
  void startUploadAttempt(const std::shared_ptr<UploadAttempt>& attempt, int pollsLeft);
  void uploadSlotFinished(const std::shared_ptr<UploadAttempt>& attempt, size_t slot, int status,
                          const std::string& error);
  void sendUploadedMessage(const std::shared_ptr<UploadAttempt>& attempt);
  struct PreviewFetch;
  void startPreviewRequest(const std::shared_ptr<PreviewFetch>& fetch, int numResends);
  void finishPreviewFetch(const std::shared_ptr<PreviewFetch>& fetch, const platform::Bytes* previewBody);
  // Main-loop work and timers that never outlive the manager.
  void onMain(std::function<void()> fn);
  void addMainTimer(double seconds, std::function<void()> fn);

  // Fills the table from the archive files; run once by the constructor.
  void loadSavedChats();
  // Saves the chat on the writer thread, then acknowledges `ack` when it reached the disk.
  void saveAndAcknowledge(const std::shared_ptr<Chat>& chat, std::optional<IncomingAck> ack);
  void acknowledge(const IncomingAck& ack);
  Chat::Participants participantsForNumbers(const std::vector<std::string>& numbers) const;

  mutable std::mutex registryMutex_;
  std::map<std::string, std::shared_ptr<Chat>, std::less<>> chats_;
  std::set<std::string, std::less<>> unreadableArchiveIds_;  // guarded by registryMutex_

  std::recursive_mutex announceMutex_;  // an observer may re-enter the acknowledgement handling
  mutable std::mutex acksMutex_;
  std::vector<std::shared_ptr<ZuvoMessagePair>> waitingForAcks_;  // guarded by acksMutex_

  mutable std::mutex urlsMutex_;
  std::deque<std::shared_ptr<ChatMediaMessage>> waitingForUrls_;  // guarded by urlsMutex_

  mutable std::mutex linksMutex_;
  std::shared_ptr<ChatContactNames> contactNames_;
  std::function<bool()> sessionQuery_;
  std::shared_ptr<ChatControlLink> controlLink_;
  std::shared_ptr<platform::HttpClient> httpClient_;
  mutable std::shared_ptr<platform::HttpClient> ownHttpClient_;  // made on first use
  std::shared_ptr<LocalNotificationPresenter> presenter_;

  // Timers and main-loop work hold a weak reference: once the manager is gone they do nothing.
  std::shared_ptr<char> lifetime_ = std::make_shared<char>(0);
  std::mutex timersMutex_;
  std::vector<std::weak_ptr<platform::Timer>> timers_;  // guarded by timersMutex_

  // Saves of received messages; made last and ended first (its callbacks use the links above).
  std::unique_ptr<ChatSaveQueue> saveQueue_;
};

}  // namespace zuvo
