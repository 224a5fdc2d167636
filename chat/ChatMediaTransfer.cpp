// Media transfer of ChatManager: storage slots for outgoing photos, videos and voice notes, their
// upload by HTTP PUT before the chat message goes out, and the preview download of received photos
// and videos. Storage URLs and bodies are never logged: only hosts, statuses and lengths.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "chat/ChatControlLink.h"
#include "chat/ChatImageCodec.h"
#include "chat/ChatManager.h"
#include "chat/ChatPreviewThumbnail.h"
#include "chat/ChatUtil.h"
#include "chat/ZuvoChatPair.h"
#include "chat/ZuvoMessagePair.h"
#include "net/ControlMessageBuilder.h"
#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/net/HttpClient.h"

namespace zuvo {
namespace {

constexpr std::string_view kTag = "ChatManager";

using platform::HttpMethod;
using platform::HttpRequest;
using platform::HttpResponse;

constexpr double kUploadTimeoutSeconds = 30.0;
// The longest one upload of a slot may take, however slowly it moves.
constexpr double kUploadDeadlineSeconds = 300.0;
constexpr double kPreviewTimeoutSeconds = 20.0;
// Handled by the HTTP client within one request; the numResends counts below are separate and
// start new requests from here.
constexpr int kRetriesOnTimeout = 1;

// The host of a URL, for diagnostics.
std::string hostOf(const std::string& url) {
  // Takes what lies between "://" and the first "/", "?" or "#", which keeps the path and query of
  // a storage URL out of the log; a port stays in. Without a scheme it starts at the first
  // character, and without an end mark it takes the rest.
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Shared by uploads and the preview download. The download passes false, so the storage class goes
// out only with uploads whose storage answer asked for it.
platform::HttpHeaders storageHeaders(bool reducedRedundancy) {
  platform::HttpHeaders headers{{"Connection", "close"},
                                {"User-Agent", ChatManager::kStorageUserAgent},
                                {"Content-Type", "application/octet-stream"}};
  if (reducedRedundancy) headers.emplace_back("x-amz-storage-class", "REDUCED_REDUNDANCY");
  return headers;
}

std::string asString(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// JPEG at quality 1.0; PNG when no JPEG encoder is installed, so the picture still travels.
std::optional<std::string> imageBody(const platform::ui::Image& image) {
  if (auto jpeg = ChatImageCodec::jpegData(image, 1.0)) return asString(*jpeg);
  if (auto png = ChatImageCodec::pngData(image)) {
    platform::logDebug(kTag, "no JPEG encoder: uploading the image as PNG");
    return asString(*png);
  }
  return std::nullopt;
}

std::optional<std::string> bytesOfContent(ChatMediaMessage& message) {
  // Brings the content file into memory when the message holds no content; if there is no file
  // either, the result is nullopt.
  message.loadMediaFromFile();
  const auto content = message.mediaContent();
  if (!content) return std::nullopt;
  if (const auto* bytes = std::get_if<platform::Bytes>(&*content)) return asString(*bytes);
  return imageBody(std::get<platform::ui::Image>(*content));
}

// The body of the content slot.
std::optional<std::string> contentBody(ChatMediaMessage& message) {
  // Tries the finished export first and the message's own content second. An export that cannot be
  // read falls back to the content, while one that is too large ends the search at once. An empty
  // body and one above kMaxMediaBytes count as no body, which startUploadAttempt() turns into a
  // failed message.
  std::optional<std::string> body;
  if (message.type() == ChatMessageType::Video &&
      message.videoExportState() == ChatMediaMessage::VideoExportState::Finished) {
    if (const auto path = message.exportFilePath()) {
      // A receiver would never fetch it: the recorded movie, no smaller, is not tried either.
      std::error_code ec;
      // When the size cannot be told, ec is set and the read below finds out whether the file can
      // be had.
      if (const auto size = std::filesystem::file_size(*path, ec); !ec && size > ChatManager::kMaxMediaBytes) {
        platform::logWarning(kTag, "the video export is larger than a receiver fetches: not uploaded");
        return std::nullopt;
      }
      body = platform::AtomicFile::read(*path, ChatManager::kMaxMediaBytes);
    }
    if (!body) platform::logWarning(kTag, "the finished video export is unreadable: uploading the recorded movie");
  } else if (message.type() == ChatMessageType::Video) {
    // Reached when the export failed, was never started, or is still running after
    // startUploadAttempt() has used up its polls.
    platform::logWarning(kTag, "no finished video export: uploading the recorded movie");
  }
  if (!body) body = bytesOfContent(message);
  if (!body || body->empty() || body->size() > ChatManager::kMaxMediaBytes) return std::nullopt;
  return body;
}

}  // namespace

// One upload attempt of one message: every slot is sent, and the attempt is decided once all answered.
struct ChatManager::UploadAttempt {
  std::shared_ptr<ChatMediaMessage> message;
  // Index 0 is the content and index 1 the thumbnail, in both lists. postMediaForMessage() cuts
  // them to the slots needed, so they hold one or two URLs.
  std::vector<std::string> putUrls;
  std::vector<std::string> getUrls;
  bool uses3rrs = false;
  // Whole attempts still allowed after this one; at 0 a failure is final.
  int numResends = 0;
  // Decided once per attempt: the number of slots and the thumbnail URL in the envelope both
  // follow from it.
  bool hasThumbnail = false;
  std::int32_t mediaType = 0;
  // Slots that have not answered yet.
  size_t pending = 0;
  bool failed = false;
};

size_t ChatManager::numWaitingForUrls() const {
  std::lock_guard lock(urlsMutex_);
  return waitingForUrls_.size();
}

// Compares by identity, not by message id. False means the message was not waiting, for instance
// because a storage answer has already taken it.
bool ChatManager::removeFromWaitingForUrls(const ChatMediaMessage* message) {
  std::lock_guard lock(urlsMutex_);
  const auto it =
      std::find_if(waitingForUrls_.begin(), waitingForUrls_.end(), [&](const auto& m) { return m.get() == message; });
  if (it == waitingForUrls_.end()) return false;
  waitingForUrls_.erase(it);
  return true;
}

// The request names no message, so the message must be in waitingForUrls_ for an answer to reach
// it. The timer holds it weakly and does not keep it alive by itself.
void ChatManager::sendStorageRequest(const std::shared_ptr<ChatMediaMessage>& message, int numResends) {
  controlLink()->sendStorageReq();
  std::weak_ptr<ChatMediaMessage> weak = message;
  addMainTimer(kStorageTimeoutSeconds, [this, weak, numResends] { sendStorageRequestDidTimeout(weak, numResends); });
}

// Started with numResends = 2, a message that gets no answer sends three requests: the timer calls
// this with 2, 1 and 0, and the third call fails the message.
void ChatManager::sendStorageRequestDidTimeout(const std::weak_ptr<ChatMediaMessage>& weak, int numRemainingResends) {
  // Each message keeps its own chain of requests while it waits; one that took an answer ends it.
  const auto message = weak.lock();
  if (!message) return;
  {
    std::lock_guard lock(urlsMutex_);
    if (std::find(waitingForUrls_.begin(), waitingForUrls_.end(), message) == waitingForUrls_.end()) return;
  }
  if (numRemainingResends >= 1) {
    sendStorageRequest(message, numRemainingResends - 1);
    return;
  }
  failMessage(message, "no storage answer");
}

// Matches answers to messages by order alone: the one waiting longest takes the answer and leaves
// the queue under the same lock, so no two answers go to one wait. The answer to a repeated
// request may therefore serve the next message in line, or find nobody waiting.
void ChatManager::didReceiveStorageResponse(const wire::control::StorageRespS& response) {
  std::shared_ptr<ChatMediaMessage> message;
  {
    std::lock_guard lock(urlsMutex_);
    if (waitingForUrls_.empty()) {
      platform::logInfo(kTag, "storage answer without a waiting message: ignored");
      return;
    }
    message = waitingForUrls_.front();
    waitingForUrls_.pop_front();
  }
  std::vector<std::string> getUrls;
  std::vector<std::string> putUrls;
  // Split into two lists in the same order, so one slot number serves both.
  for (const auto& pair : response.urlpairs()) {
    getUrls.push_back(pair.geturl());
    putUrls.push_back(pair.puturl());
  }
  const bool rrs = response.uses3rrs();
  // The upload continues on the main thread with the lock released. The queue has let go of the
  // message, so the closure now holds it; mutable is needed to move the URL lists out.
  onMain([this, message, putUrls = std::move(putUrls), getUrls = std::move(getUrls), rrs]() mutable {
    postMediaForMessage(message, std::move(putUrls), std::move(getUrls), rrs, kNumUploadResends);
  });
}

// Runs for the first attempt and again for each resend, so the chat and the thumbnail are looked
// up anew every time. A message whose chat is gone is dropped without failMessage().
void ChatManager::postMediaForMessage(const std::shared_ptr<ChatMediaMessage>& message,
                                      std::vector<std::string> putUrls, std::vector<std::string> getUrls, bool uses3rrs,
                                      int numResends) {
  if (!message) return;
  if (!chatForMessage(message)) {
    platform::logInfo(kTag, "message " + std::to_string(message->Id()) + " dropped: its chat was deleted");
    return;
  }
  // Must come before the thumbnail() test: a thumbnail that is only in its file would otherwise go
  // unnoticed and be left out of the upload.
  message->loadMediaThumbnailsFromFiles();
  auto attempt = std::make_shared<UploadAttempt>();
  attempt->message = message;
  attempt->hasThumbnail = message->thumbnail().has_value();
  attempt->mediaType = wireMediaTypeForChatMessageType(message->type());
  attempt->uses3rrs = uses3rrs;
  attempt->numResends = numResends;
  // With a thumbnail two slots are needed: an answer with three URL pairs is cut to the first two,
  // and one with a single pair fails the message.
  const size_t needed = attempt->hasThumbnail ? 2 : 1;
  if (putUrls.size() < needed || getUrls.size() < needed) {
    failMessage(message, "the storage answer has " + std::to_string(std::min(putUrls.size(), getUrls.size())) +
                             " slots, " + std::to_string(needed) + " needed");
    return;
  }
  putUrls.resize(needed);
  getUrls.resize(needed);
  attempt->putUrls = std::move(putUrls);
  attempt->getUrls = std::move(getUrls);
  // The longest wait expressed as a number of polls, any fraction dropped: a wait of 10 s polled
  // every 0.5 s would give 20.
  startUploadAttempt(attempt, static_cast<int>(kVideoExportWaitSeconds / kVideoExportPollSeconds));
}

void ChatManager::startUploadAttempt(const std::shared_ptr<UploadAttempt>& attempt, int pollsLeft) {
  ChatMediaMessage& message = *attempt->message;
  // Waits for a running export by setting a timer for itself, so the main thread is not blocked
  // and no resend is used up. When the polls run out it goes on, and contentBody() takes the
  // recorded movie.
  if (message.type() == ChatMessageType::Video &&
      message.videoExportState() == ChatMediaMessage::VideoExportState::Running && pollsLeft > 0) {
    addMainTimer(kVideoExportPollSeconds, [this, attempt, pollsLeft] { startUploadAttempt(attempt, pollsLeft - 1); });
    return;
  }
  // All bodies are made before the first request starts, so content or a thumbnail that cannot be
  // had fails the message with nothing sent. Such a failure is not retried.
  std::vector<std::string> bodies;
  auto content = contentBody(message);
  if (!content) {
    failMessage(attempt->message, "no content to upload");
    return;
  }
  bodies.push_back(std::move(*content));
  // Pushed second, because the position in bodies is the slot number and slot 1 is the
  // thumbnail's.
  if (attempt->hasThumbnail) {
    auto thumbnail = imageBody(*message.thumbnail());
    if (!thumbnail) {
      failMessage(attempt->message, "the thumbnail cannot be encoded");
      return;
    }
    bodies.push_back(std::move(*thumbnail));
  }
  // Holds the full count before any request starts; counted up one by one, an early answer could
  // bring it to 0 and decide the attempt with a slot still unsent.
  attempt->pending = bodies.size();
  attempt->failed = false;
  const auto client = httpClient();
  // The callbacks carry a bare this, so each first locks this token and does nothing once
  // lifetime_ is gone.
  std::weak_ptr<char> alive = lifetime_;
  for (size_t slot = 0; slot < bodies.size(); ++slot) {
    HttpRequest request;
    request.method = HttpMethod::Put;
    request.url = attempt->putUrls[slot];
    request.headers = storageHeaders(attempt->uses3rrs);
    request.body = std::move(bodies[slot]);
    request.timeoutSeconds = kUploadTimeoutSeconds;
    request.totalTimeoutSeconds = kUploadDeadlineSeconds;
    request.retriesOnTimeout = kRetriesOnTimeout;
    platform::logDebug(kTag, "uploading " + std::to_string(request.body.size()) + " bytes of message " +
                                 std::to_string(message.Id()) + " slot " + std::to_string(slot) + " to " +
                                 hostOf(request.url));
    // Both callbacks end in uploadSlotFinished(): one with the status of the answer, the other
    // with status 0 and the name of the error, so a failed transfer is counted like an answered
    // one.
    client->start(
        std::move(request),
        [this, alive, attempt, slot](const HttpResponse& response) {
          if (alive.lock()) uploadSlotFinished(attempt, slot, response.status, std::string());
        },
        [this, alive, attempt, slot](const HttpResponse& response) {
          if (alive.lock()) uploadSlotFinished(attempt, slot, 0, platform::httpErrorName(response.error));
        });
  }
}

// Decides the attempt on the last answer only. With two slots, a failure in the first takes
// pending from 2 to 1 and returns; a 200 for the second takes it to 0, and since failed is set the
// attempt is repeated or given up.
void ChatManager::uploadSlotFinished(const std::shared_ptr<UploadAttempt>& attempt, size_t slot, int status,
                                     const std::string& error) {
  const std::int32_t id = attempt->message->Id();
  // Only 200 counts as stored; any other status fails the attempt, other 2xx codes included.
  if (status != 200) {
    attempt->failed = true;
    platform::logWarning(kTag, "upload of message " + std::to_string(id) + " slot " + std::to_string(slot) + " to " +
                                   hostOf(attempt->putUrls[slot]) + " failed: " +
                                   (error.empty() ? "status " + std::to_string(status) : "ERROR:" + error));
  }
  // The test for 0 comes first because pending is unsigned: an answer too many would wrap it round
  // to a huge count.
  if (attempt->pending == 0 || --attempt->pending > 0) return;
  if (!attempt->failed) {
    sendUploadedMessage(attempt);
  } else if (attempt->numResends >= 1) {
    // Sends every slot again to the same URLs, also one that had already been stored.
    postMediaForMessage(attempt->message, attempt->putUrls, attempt->getUrls, attempt->uses3rrs,
                        attempt->numResends - 1);
  } else {
    failMessage(attempt->message, "its upload failed");
  }
}

void ChatManager::sendUploadedMessage(const std::shared_ptr<UploadAttempt>& attempt) {
  const auto& message = attempt->message;
  // Looked up again, since the chat may have been deleted while the upload ran.
  const auto chat = chatForMessage(message);
  if (!chat) {
    platform::logInfo(kTag, "message " + std::to_string(message->Id()) + " dropped: its chat was deleted");
    return;
  }
  wire::control::ZuvoMessage envelope;
  // Recipients are told the get URLs only. They go out after every slot has answered 200, so the
  // message never names media that was not stored.
  ControlMessageBuilder::buildMediaChatMessage(
      envelope, message->Id(), chat->participantNumbers(), attempt->mediaType, attempt->getUrls[0],
      attempt->hasThumbnail ? std::optional<std::string>(attempt->getUrls[1]) : std::nullopt, message->contentLength(),
      message->numBytesThumbnail(), message->numBytesContent());
  transmitMessageWithPair(ZuvoMessagePair::initWithChatMediaMessage(message, envelope), kNumResends);
}

// The preview download of one received photo or video: its requests one after the other, until an
// answer, the last failure or the wait running out, whichever is first (main thread only, after the
// start).
struct ChatManager::PreviewFetch {
  std::shared_ptr<ZuvoChatPair> pair;
  platform::Date dateSent;
  // Set once, by finishPreviewFetch(); timers and callbacks that come later see it and leave.
  bool finished = false;
  // The request under way, kept so that the timer can cancel it.
  std::optional<platform::HttpClient::RequestId> request;
};

// Every outcome ends in didFinishMediaDownloadForChatPair(), where a null body means there is no
// preview. A message without a preview URL goes there directly, but still by way of the main
// thread.
void ChatManager::fetchThumbnailForPair(const std::shared_ptr<ZuvoChatPair>& pair, platform::Date dateSent,
                                        int numResends) {
  if (!pair) return;
  const auto& wire = pair->wireMessage();
  platform::logDebug(kTag, "Pulling media file from:" + hostOf(wire.url()));
  if (!wire.has_previewurl() || wire.previewurl().empty()) {
    // Nothing to fetch: the message is kept without a thumbnail (its content can still be fetched).
    onMain([this, pair, dateSent] { didFinishMediaDownloadForChatPair(pair, nullptr, dateSent); });
    return;
  }
  auto fetch = std::make_shared<PreviewFetch>();
  fetch->pair = pair;
  fetch->dateSent = dateSent;
  // The timer is set before the first request and runs across all resends, so a larger numResends
  // cannot stretch the wait.
  onMain([this, fetch, numResends] {
    // Whatever the preview's server does, the message is stored and acknowledged in time.
    addMainTimer(kPreviewWaitSeconds, [this, fetch] {
      if (fetch->finished) return;
      platform::logWarning(kTag, "preview of message " + std::to_string(fetch->pair->wireMessage().msgid()) +
                                     " not there within " + std::to_string(static_cast<int>(kPreviewWaitSeconds)) +
                                     " s: kept without a thumbnail");
      if (fetch->request) httpClient()->cancel(*fetch->request);
      finishPreviewFetch(fetch, nullptr);
    });
    startPreviewRequest(fetch, numResends);
  });
}

// The timer, a good answer and the last failure all come through here, and the first one wins; the
// others must not deliver the message a second time. Running on the main thread alone, the flag
// needs no lock.
void ChatManager::finishPreviewFetch(const std::shared_ptr<PreviewFetch>& fetch, const platform::Bytes* previewBody) {
  if (fetch->finished) return;
  fetch->finished = true;
  fetch->request.reset();
  didFinishMediaDownloadForChatPair(fetch->pair, previewBody, fetch->dateSent);
}

void ChatManager::startPreviewRequest(const std::shared_ptr<PreviewFetch>& fetch, int numResends) {
  if (fetch->finished) return;
  const auto& wire = fetch->pair->wireMessage();
  HttpRequest request;
  request.method = HttpMethod::Get;
  request.url = wire.previewurl();
  request.headers = storageHeaders(false);
  request.timeoutSeconds = kPreviewTimeoutSeconds;
  request.totalTimeoutSeconds = kPreviewWaitSeconds;
  request.retriesOnTimeout = kRetriesOnTimeout;
  std::weak_ptr<char> alive = lifetime_;
  // A preview that cannot be had is retried, then the message is kept without a thumbnail (stored and
  // acknowledged like any other).
  auto onMissing = [this, alive, fetch, numResends](const std::string& why) {
    // A late callback, such as that of a request the timer has cancelled, stops here and neither
    // retries nor delivers.
    if (!alive.lock() || fetch->finished) return;
    fetch->request.reset();
    platform::logWarning(kTag, "preview of message " + std::to_string(fetch->pair->wireMessage().msgid()) + " from " +
                                   hostOf(fetch->pair->wireMessage().previewurl()) + ": " + why);
    // With numResends = 1 the first failure starts a second request carrying 0, and a failure of
    // that one ends the fetch without a preview.
    if (numResends >= 1) {
      startPreviewRequest(fetch, numResends - 1);
    } else {
      finishPreviewFetch(fetch, nullptr);
    }
  };
  fetch->request = httpClient()->start(
      std::move(request),
      [this, alive, fetch, onMissing](const HttpResponse& response) {
        if (!alive.lock() || fetch->finished) return;
        platform::logDebug(
            kTag, "statusCode:" + std::to_string(response.status) + " length " + std::to_string(response.body.size()));
        // A wrong status takes the same path as a transport error, so both use up the same
        // resends.
        if (response.status != 200) {
          onMissing("status " + std::to_string(response.status));
          return;
        }
        // An empty body with status 200 is still passed on as a buffer, not as null, and so goes
        // to the decoder.
        const platform::Bytes body(response.body.begin(), response.body.end());
        finishPreviewFetch(fetch, &body);
      },
      [onMissing](const HttpResponse& response) {
        onMissing(std::string("DEBUG ERROR DOWNLOADING MEDIA FILE:") + platform::httpErrorName(response.error));
      });
}

// Turns the wire message into a stored one, with or without a preview, and hands it to its chat
// together with the acknowledgement. It is the common end of the fetch, so it must cope with a
// null previewBody.
void ChatManager::didFinishMediaDownloadForChatPair(const std::shared_ptr<ZuvoChatPair>& pair,
                                                    const platform::Bytes* previewBody, platform::Date dateSent) {
  if (!pair) return;
  const auto& wire = pair->wireMessage();
  std::optional<platform::ui::Image> thumbnail;
  if (previewBody) {
    // A preview that does not decode is not fetched again; the message goes on without a thumbnail
    // but keeps its thumbnail URL.
    thumbnail = ChatPreviewThumbnail::thumbnailFromPreview(*previewBody);
    if (!thumbnail)
      platform::logWarning(kTag, "the preview of message " + std::to_string(wire.msgid()) + " does not decode");
  }
  const std::string name = senderName(wire.from().phonenumber());
  ChatMediaMessage::Fields f;
  f.Id = wire.msgid();
  // Whatever is not the video type is taken as an image.
  f.type = wire.mediatype() == kWireMediaTypeVideo ? ChatMessageType::Video : ChatMessageType::Image;
  f.fromName = name;
  f.thumbnail = std::move(thumbnail);
  if (wire.has_url()) f.contentUrl = wire.url();
  if (wire.has_previewurl()) f.thumbnailUrl = wire.previewurl();
  f.contentLength = wire.length();
  f.dateSentOrReceived = dateSent;
  f.isOutgoing = false;
  f.status = ChatMessageStatus::Received;
  f.unheardAudio = false;
  // No content is set, so the content size stays 0 and only the thumbnail, if there is one, is
  // measured.
  auto message = ChatMediaMessage::initWithId(std::move(f));
  // The chat may have been deleted while the preview came: the message then goes to the chat of the
  // same people, found or made again.
  auto chat = pair->chat();
  if (!chat || chat->isDeleted()) {
    chat = chatWithParticipantNumbers(ChatUtil::destinationStringsWithSource(wire.from(), wire.to()));
    // Keeps the pair in step with the chat that really receives the message.
    pair->setChat(chat);
  }
  // The acknowledgement carries the id and sender number from the wire, the same whether or not
  // the preview came.
  deliverReceivedMessage(chat, message, name, IncomingAck{wire.msgid(), wire.from().countrycode(), wire.from().phonenumber()});
}

}  // namespace zuvo
