/*
 * Drives one loopback TCP connection from a test and builds the protobuf messages that go over it.
 * Sending loops until the socket has taken the whole frame. Receiving goes through readSome, which
 * records each recv and feeds the frame reader, while next takes frames out of that reader and
 * reads more only when none is ready. nextWhere, waitClosed and registerAs are built on these
 * steps and share the descriptor, the ended flag and the reader. Until connect succeeds, sends and
 * socket reads just return false.
 */
#include "tests/services/RawControlClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "ProtoBuf/Framing.h"
#include "platform/base/Clock.h"

namespace zuvo::testing {
namespace {

platform::SystemClock& realClock() {
  static platform::SystemClock clock;
  return clock;
}

}  // namespace

RawControlClient::RawControlClient(std::size_t maxBodyLength) : reader_(maxBodyLength) {}

RawControlClient::~RawControlClient() { close(); }

bool RawControlClient::connect(std::uint16_t port) {
  // Dropping an earlier connection first lets one object reconnect without leaking its descriptor.
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close();
    return false;
  }
  // A stale ended flag would make readSome refuse the new socket, and the reader must not carry
  // state over from the old stream. The read sizes, raw bytes and counters are not cleared, so
  // they add up over reconnects.
  ended_ = false;
  reader_.reset();
  return true;
}

void RawControlClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // The value -1 marks the client as closed, so the destructor can follow an explicit close
  // without closing a reused descriptor number.
  fd_ = -1;
}

bool RawControlClient::send(const Envelope& message) { return sendBytes(ClientMessages::frameBytes(message)); }

bool RawControlClient::sendBytes(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    // send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a write to a
    // closed peer into an error return, where SIGPIPE would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

bool RawControlClient::readSome(double deadline) {
  if (fd_ < 0 || ended_) return false;
  pollfd p{fd_, POLLIN, 0};
  // A time-out leaves ended_ unset, so a later call can still read from the connection.
  if (::poll(&p, 1, realClock().pollTimeoutMillis(deadline)) <= 0) return false;
  std::uint8_t buffer[16384];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  // Zero means the peer shut down its side and a negative value is an error; both count as the
  // end, after which no further recv is tried.
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  readSizes_.push_back(static_cast<std::size_t>(n));
  bytes_.insert(bytes_.end(), buffer, buffer + n);
  reader_.append(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
  return true;
}

std::optional<RawControlClient::Envelope> RawControlClient::next(double timeoutSeconds) {
  // The deadline is fixed once, so skipped or unparsable frames do not lengthen the wait. Frames
  // already in the reader are returned without touching the socket, even after the connection has
  // ended.
  const double deadline = realClock().monotonic() + timeoutSeconds;
  for (;;) {
    const wire::FrameResult r = reader_.next();
    if (r.status == wire::FrameStatus::Frame) {
      Envelope m;
      if (wire::parseFrameBody(r.body, m) == wire::ParseStatus::Ok) return m;
      ++unparsed_;
      continue;
    }
    if (r.status == wire::FrameStatus::TooLong) {
      ++skippedTooLong_;
      continue;
    }
    if (r.status == wire::FrameStatus::BadPrefix) return std::nullopt;
    if (!readSome(deadline)) return std::nullopt;
  }
}

std::optional<RawControlClient::Envelope> RawControlClient::nextWhere(const std::function<bool(const Envelope&)>& pred,
                                                                      double timeoutSeconds) {
  const double deadline = realClock().monotonic() + timeoutSeconds;
  for (;;) {
    // Only the time left is passed on: with a 2 s limit, a rejected frame after 0.5 s leaves 1.5 s
    // for the next. Rejected frames are consumed and cannot be fetched again.
    const double left = deadline - realClock().monotonic();
    if (left <= 0) return std::nullopt;
    auto m = next(left);
    if (!m) return std::nullopt;
    if (pred(*m)) return m;
  }
}

bool RawControlClient::waitClosed(double timeoutSeconds) {
  const double deadline = realClock().monotonic() + timeoutSeconds;
  // Only readSome sets ended_, so the loop keeps reading past any data that arrives before the
  // end.
  while (!ended_) {
    if (realClock().monotonic() >= deadline) return false;
    readSome(deadline);
  }
  return true;
}

bool RawControlClient::registerAs(const std::string& countryCode, const std::string& phoneNumber) {
  if (!send(ClientMessages::registration(countryCode, phoneNumber))) return false;
  // Any registration response counts, whatever it says; frames that arrive before it are consumed.
  return nextWhere([](const Envelope& m) { return m.has_registerresps(); }).has_value();
}

// --- ClientMessages ---

ClientMessages::Envelope ClientMessages::header(std::int64_t timeStamp) {
  Envelope m;
  m.set_devicetype("iPhone");
  m.set_timestamp(timeStamp);
  m.set_version(0);
  return m;
}

ClientMessages::Envelope ClientMessages::registration(const std::string& countryCode, const std::string& phoneNumber) {
  Envelope m = header();
  auto* r = m.mutable_registerreqm();
  r->set_magicnumber(1);
  r->mutable_mynumber()->set_countrycode(countryCode);
  r->mutable_mynumber()->set_phonenumber(phoneNumber);
  r->set_clientversion("1.0");
  return m;
}

ClientMessages::Envelope ClientMessages::keepAlive() {
  Envelope m = header();
  m.mutable_keepalivereqm()->set_alive(true);
  return m;
}

ClientMessages::Envelope ClientMessages::chat(std::int32_t msgId, const std::string& fromCountry,
                                              const std::string& fromNumber, const std::vector<std::string>& to,
                                              const std::string& text, std::int64_t timeStamp) {
  Envelope m = header(timeStamp);
  auto* c = m.mutable_chatmessage();
  c->set_msgid(msgId);
  c->mutable_from()->set_countrycode(fromCountry);
  c->mutable_from()->set_phonenumber(fromNumber);
  // Recipients are given as bare numbers and all get the sender's country code.
  for (const auto& t : to) {
    auto* g = c->add_to();
    g->set_countrycode(fromCountry);
    g->set_phonenumber(t);
  }
  c->set_message(text);
  c->set_mediatype(0);
  return m;
}

ClientMessages::Envelope ClientMessages::ack(std::int32_t msgId, const std::string& country,
                                             const std::string& ownNumber, const std::string& toNumber) {
  Envelope m = header();
  auto* a = m.mutable_chatmessageack();
  a->set_msgid(msgId);
  a->mutable_from()->set_countrycode(country);
  a->mutable_from()->set_phonenumber(ownNumber);
  a->mutable_to()->set_countrycode(country);
  a->mutable_to()->set_phonenumber(toNumber);
  return m;
}

ClientMessages::Envelope ClientMessages::sessionRequest(const std::string& country, const std::string& ownNumber,
                                                        const std::vector<std::string>& destinations) {
  Envelope m = header();
  auto* s = m.mutable_sessionreqm();
  s->mutable_source()->set_countrycode(country);
  s->mutable_source()->set_phonenumber(ownNumber);
  for (const auto& d : destinations) s->add_destinations(d);
  return m;
}

ClientMessages::Envelope ClientMessages::storageRequest() {
  Envelope m = header();
  m.mutable_storagereqm()->set_clientid("12345");
  m.mutable_storagereqm()->set_urlcount(2);
  return m;
}

std::vector<std::uint8_t> ClientMessages::frameBytes(const Envelope& message) {
  // The frame is written into a 65536-byte buffer, which is then cut to the reported length so
  // that no trailing zeros are sent.
  std::vector<std::uint8_t> out(1 << 16);
  const auto w = wire::writeFrame(message, out);
  out.resize(w.bytesWritten);
  return out;
}

}  // namespace zuvo::testing
