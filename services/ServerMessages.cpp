/*
 * Builds each outgoing envelope as a value: the header is stamped first, then one payload is
 * filled in place and the message is returned. The caller supplies the time, session ids and
 * addresses, so the builders keep no state and read no clock. The pointers that the mutable_ and
 * add_ calls return belong to the envelope and must not be freed or kept beyond it.
 */
#include "services/ServerMessages.h"

namespace zuvo::services {

// Version is set even though it is 0, because a required protobuf field must be present and not
// merely equal to its default.
void ServerMessages::fillHeader(Envelope& message, std::int64_t timeStampMillis) {
  message.set_devicetype(kDeviceType);
  message.set_timestamp(timeStampMillis);
  message.set_version(0);
}

void ServerMessages::fillNumber(wire::control::GlobalizedNumber& out, const UserNumber& user) {
  out.set_countrycode(user.countryCode);
  out.set_phonenumber(user.phoneNumber);
}

ServerMessages::Envelope ServerMessages::registerResponse(std::int64_t now, bool ok) {
  Envelope m;
  fillHeader(m, now);
  m.mutable_registerresps()->set_ok(ok);
  return m;
}

ServerMessages::Envelope ServerMessages::keepAliveResponse(std::int64_t now, std::int32_t seq) {
  Envelope m;
  fillHeader(m, now);
  auto* r = m.mutable_keepaliveresps();
  r->set_alive(true);
  r->set_seq(seq);
  return m;
}

// The accepting form of the session answer; sessionRefused() fills the same payload but leaves
// session id, host and port unset.
ServerMessages::Envelope ServerMessages::sessionProceed(std::int64_t now, std::int32_t sessionId,
                                                        const std::string& mediaHost, std::int32_t mediaPort) {
  Envelope m;
  fillHeader(m, now);
  auto* r = m.mutable_sessionresps();
  r->set_proceed(true);
  r->set_sessionid(sessionId);
  r->set_udpserver(mediaHost);
  r->set_destport(mediaPort);
  return m;
}

ServerMessages::Envelope ServerMessages::sessionRefused(std::int64_t now,
                                                        const std::vector<std::string>& unknownPeers) {
  Envelope m;
  fillHeader(m, now);
  auto* r = m.mutable_sessionresps();
  r->set_proceed(false);
  // Peers keep the caller's order, and an empty list still makes a refusal because proceed is
  // false.
  for (const auto& p : unknownPeers) r->add_unknownpeers(p);
  return m;
}

ServerMessages::Envelope ServerMessages::joinSession(std::int64_t now, std::int32_t sessionId,
                                                     const UserNumber& requester,
                                                     const std::vector<UserNumber>& members,
                                                     const std::string& mediaHost, std::int32_t mediaPort) {
  Envelope m;
  fillHeader(m, now);
  auto* j = m.mutable_joinsessions();
  j->set_sessionid(sessionId);
  fillNumber(*j->mutable_requester(), requester);
  // The group list holds just what the caller passes; the requester is not added to it here.
  for (const auto& member : members) fillNumber(*j->add_grouplist(), member);
  j->set_connectprotocol(kConnectProtocol);
  j->set_serverhost(mediaHost);
  j->set_serverport(mediaPort);
  return m;
}

ServerMessages::Envelope ServerMessages::endSession(std::int64_t now, std::int32_t sessionId) {
  Envelope m;
  fillHeader(m, now);
  m.mutable_endsessions()->set_sessionid(sessionId);
  return m;
}

ServerMessages::Envelope ServerMessages::storageResponse(std::int64_t now,
                                                         const std::vector<std::pair<std::string, std::string>>& pairs,
                                                         bool reducedRedundancy) {
  Envelope m;
  fillHeader(m, now);
  auto* r = m.mutable_storageresps();
  // Both halves of a pair are plain strings, so a swapped pair would compile and send clients to
  // the wrong URL.
  for (const auto& [get, put] : pairs) {
    auto* p = r->add_urlpairs();
    p->set_geturl(get);
    p->set_puturl(put);
  }
  r->set_uses3rrs(reducedRedundancy);
  return m;
}

ServerMessages::Envelope ServerMessages::padded(std::int64_t now, std::size_t bodyBytes) {
  Envelope m;
  fillHeader(m, now);
  m.mutable_chatmessageserverack()->set_msgid(0);
  // The size is measured with the plain device type in place, so the difference is the number of
  // dashes to append. With a base of 20 and 1020 asked for, 1000 dashes are added; the string's
  // length prefix grows by a byte too, giving 1021. A request no larger than the base leaves the
  // envelope unpadded.
  const std::size_t base = m.ByteSizeLong();
  if (bodyBytes > base) m.set_devicetype(std::string(kDeviceType) + std::string(bodyBytes - base, '-'));
  return m;
}

}  // namespace zuvo::services
