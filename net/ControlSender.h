#pragma once
// The write side of the control connection: the frame writer every sender goes through, and the send
// operations that wrap a builder with the condition under which its message goes out.
//
// One write lock ("HcLcxmHtxLwvxhMnta" in older clients' diagnostics) covers the test of the stream,
// the serialisation and the single write of one frame, so frames of different threads never
// interleave. The write stream is published and cleared under the same lock: no writer uses a stream
// after the connection cycle took it back.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "net/ConnectionState.h"
#include "net/ControlStream.h"

namespace zuvo {

class ControlHooks;

class ControlSender {
public:
  enum class SendResult {
    Sent,
    NotConnected,   // no write stream, or the connection is not up: nothing written
    StreamDown,     // the stream is at its end, closed or failed: the connection is dropped
    TooLarge,       // the frame would exceed 1500 bytes: refused here, the connection stays up
    Uninitialized,  // a required field is missing (a programming error): nothing written
    WriteFailed,    // the write failed or took only part of the frame: the connection is dropped
  };

  ControlSender(ConnectionState& state, ControlHooks& hooks);

  // The connection cycle hands its write stream over once it is open, and takes it back before it
  // closes it. unpublish() clears only the given stream.
  void publish(std::shared_ptr<ControlStream> stream, ConnectionState::Generation generation);
  void unpublish(const ControlStream* stream);
  std::shared_ptr<ControlStream> writeStream() const;

  // A write stream exists and the connection is up.
  bool canSend() const;

  // Writes one frame, or nothing (see SendResult). Any thread.
  SendResult sendControlMessage(const wire::control::ZuvoMessage& message);

  // Send operations. Each builds its envelope on the calling thread.
  void sendRegistration();
  // Writes a chat manager's envelope with its analytics events; nothing at all while down.
  SendResult transmitChatMessage(const wire::control::ZuvoMessage& message);
  void sendChatAck(std::int32_t msgId, const wire::control::GlobalizedNumber& to);
  // An acknowledgement of no message (id -1) to each number, in the own country.
  void sendRefresherAcks(const std::vector<std::string>& numbers);
  void sendStorageReq();
  // Only while the last discovery allowed sessions.
  void sendKeepAlive();
  // The daily usage event, once the application marked it due.
  void sendDailyUserEventIfDue();
  void sendJoinSessionAck(const wire::control::JoinSessionS& join);

  // The analytics event of an outgoing chat message of this media type.
  static const char* chatOutgoingEventName(std::int32_t mediaType);

private:
  ConnectionState& state_;
  ControlHooks& hooks_;
  mutable std::mutex writeMutex_;
  std::shared_ptr<ControlStream> stream_;       // guarded by writeMutex_
  ConnectionState::Generation generation_ = 0;  // guarded by writeMutex_
};

}  // namespace zuvo
