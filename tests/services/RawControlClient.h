#pragma once
// A small blocking TCP client for the control stand-in's tests: writes frames or raw bytes, reads
// frames back with bounded waits, and keeps the size of every read so tests can see how the
// server cut its writes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ProtoBuf/FrameReader.h"
#include "ProtoBuf/ZuvoMessages.pb.h"

namespace zuvo::testing {

class RawControlClient {
public:
  using Envelope = wire::control::ZuvoMessage;

  // Bodies above `maxBodyLength` are skipped and counted, as the client does with its 2000 cap.
  explicit RawControlClient(std::size_t maxBodyLength = wire::kMaxReceiveBodyBytes);
  ~RawControlClient();
  RawControlClient(const RawControlClient&) = delete;
  RawControlClient& operator=(const RawControlClient&) = delete;

  // Connects to 127.0.0.1:port; false when refused.
  bool connect(std::uint16_t port);
  void close();

  bool send(const Envelope& message);
  bool sendBytes(std::span<const std::uint8_t> bytes);
  bool sendBytes(const std::vector<std::uint8_t>& bytes) { return sendBytes(std::span<const std::uint8_t>(bytes)); }

  // The next frame that parses, waiting at most `timeoutSeconds`; nullopt on time-out or end.
  std::optional<Envelope> next(double timeoutSeconds = 2.0);
  // The next frame for which `pred` holds, skipping others.
  std::optional<Envelope> nextWhere(const std::function<bool(const Envelope&)>& pred, double timeoutSeconds = 2.0);
  // True when the server closes the connection within the time (frames in between are dropped).
  bool waitClosed(double timeoutSeconds = 2.0);

  // Registers and waits for the answer.
  bool registerAs(const std::string& countryCode, const std::string& phoneNumber);

  const std::vector<std::size_t>& readSizes() const { return readSizes_; }
  std::size_t skippedTooLong() const { return skippedTooLong_; }
  std::size_t unparsedFrames() const { return unparsed_; }
  const std::vector<std::uint8_t>& bytesReceived() const { return bytes_; }

private:
  // One read, waiting up to the deadline; false on time-out, end or error.
  bool readSome(double deadline);

  int fd_ = -1;
  bool ended_ = false;
  wire::FrameReader reader_;
  std::vector<std::size_t> readSizes_;
  std::vector<std::uint8_t> bytes_;
  std::size_t skippedTooLong_ = 0;
  std::size_t unparsed_ = 0;
};

// Envelopes as the client builds them (header "iPhone", time stamp, version 0).
class ClientMessages {
public:
  using Envelope = wire::control::ZuvoMessage;
  static Envelope header(std::int64_t timeStamp = 1000);
  static Envelope registration(const std::string& countryCode, const std::string& phoneNumber);
  static Envelope keepAlive();
  static Envelope chat(std::int32_t msgId, const std::string& fromCountry, const std::string& fromNumber,
                       const std::vector<std::string>& to, const std::string& text, std::int64_t timeStamp);
  static Envelope ack(std::int32_t msgId, const std::string& country, const std::string& ownNumber,
                      const std::string& toNumber);
  static Envelope sessionRequest(const std::string& country, const std::string& ownNumber,
                                 const std::vector<std::string>& destinations);
  static Envelope storageRequest();
  // Prefix and body of one frame.
  static std::vector<std::uint8_t> frameBytes(const Envelope& message);
};

}  // namespace zuvo::testing
