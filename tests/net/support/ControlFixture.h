#pragma once
// A control state without a thread, for the receive path and the send side: recording parts, a fake
// network, a manual clock, a fresh home folder with the own number "us" / "5551234567", and a fake
// stream published as the connected write stream of the current attempt.

#include <gtest/gtest.h>

#include <memory>

#include "net/ControlRxTxImpl.h"
#include "net/ReachabilityObserver.h"
#include "net/RecordingSessionManager.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/FakeReachability.h"
#include "tests/net/support/RecordingHooks.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {

class ControlFixture : public ::testing::Test {
protected:
  ControlFixture();
  ~ControlFixture() override;

  // Makes the fake stream the connected write stream of a new attempt.
  void connectStream();
  // A connection of the current attempt for feeding the read side directly (no stream).
  std::shared_ptr<ControlConnection> readSide(bool withLoop = false);
  // Feeds bytes to the read side of `connection`.
  void receive(ControlConnection& connection, const std::vector<std::uint8_t>& bytes);
  std::vector<wire::control::ZuvoMessage> written() const { return stream->writtenMessages(); }

  platform::ScopedManualClock clock;
  platform::ScopedFakeReachability reach;
  TempDir dir;
  std::unique_ptr<platform::ScopedHome> home;
  platform::AnalyticsRecorder analytics;
  std::shared_ptr<RecordingSessionManager> sessions = std::make_shared<RecordingSessionManager>();
  std::shared_ptr<RecordingChatManager> chats = std::make_shared<RecordingChatManager>();
  std::shared_ptr<FakeContactNames> names;
  std::shared_ptr<RecordingServerContactRecorder> contacts = std::make_shared<RecordingServerContactRecorder>();
  std::shared_ptr<RecordingNotificationPresenter> notifications = std::make_shared<RecordingNotificationPresenter>();
  std::unique_ptr<ReachabilityObserver> observer;
  std::unique_ptr<ControlRxTxImpl> impl;
  std::shared_ptr<FakeControlStream> stream;
  ConnectionState::Generation generation = 0;
};

}  // namespace zuvo::testing
