/*
 * Builds a control state that tests drive from their own thread, with recording parts in place of
 * the real ones. The constructor ends by connecting a fake stream, and connectStream() can be
 * called again to move to a new attempt. The generation of the latest attempt ties the published
 * stream and the read-side connections together.
 */
#include "tests/net/support/ControlFixture.h"

#include "contacts/PhoneContacts.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo::testing {

ControlFixture::ControlFixture()
    : home(std::make_unique<platform::ScopedHome>(dir.path())),
      names(std::make_shared<FakeContactNames>(std::map<std::string, std::string>{{"5550000001", "Ada Lee"}})) {
  PhoneContacts::setMyCountryCode("us");
  PhoneContacts::setPhoneNumber("5551234567");
  observer = std::make_unique<ReachabilityObserver>(reach.ptr(), platform::RunLoop::current());
  ControlHooks::Parts parts;
  parts.sessionManager = sessions;
  parts.chatManager = chats;
  parts.contactNames = names;
  parts.serverContactRecorder = contacts;
  parts.notificationPresenter = notifications;
  impl = std::make_unique<ControlRxTxImpl>(std::move(parts), observer.get());
  connectStream();
}

ControlFixture::~ControlFixture() {
  // Closing the stream and draining the loop come first, so queued callbacks run while impl still
  // exists. The observer outlives impl, which holds a plain pointer to it.
  if (stream) stream->close();
  platform::RunLoop::current().runUntilIdle();
  impl.reset();
  observer.reset();
  home.reset();
}

void ControlFixture::connectStream() {
  if (stream) {
    // The old stream is withdrawn from the sender before it closes and a new attempt begins.
    impl->sender().unpublish(stream.get());
    stream->close();
  }
  generation = impl->state().beginAttempt();
  stream = std::make_shared<FakeControlStream>("127.0.0.1", 47101);
  stream->open(platform::RunLoop::current(), [](platform::StreamEvent) {});
  stream->accept();
  impl->sender().publish(stream, generation);
  impl->state().markConnected(generation);
  platform::RunLoop::current().runUntilIdle();
}

std::shared_ptr<ControlConnection> ControlFixture::readSide(bool withLoop) {
  return std::make_shared<ControlConnection>(generation, nullptr, withLoop ? platform::RunLoop::currentPtr() : nullptr);
}

void ControlFixture::receive(ControlConnection& connection, const std::vector<std::uint8_t>& bytes) {
  impl->receiveBytes(connection, bytes);
}

}  // namespace zuvo::testing
