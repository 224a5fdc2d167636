/*
 * Checks that the status screen shows the number from the preferences and then follows notices
 * from the default notification center. A notice only queues the label change, so new text appears
 * once the main run loop has turned.
 */
#include "app/StatusScreen.h"

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Label.h"
#include "tests/support/TempDir.h"

using namespace zuvo;
using namespace zuvo::platform;

TEST(StatusScreenTest, ShowsTheNumberAndFollowsConnectionAndSessionNotices) {
  zuvo::testing::TempDir dir;
  ScopedHome home(dir.path());
  // Both values are set before the screen is made; together they give "+us 5551230001".
  Preferences::standard().setString("myCountryCode", "us");
  Preferences::standard().setString("myPhoneNumber", "5551230001");
  registerStatusInterface();
  auto screen = std::make_shared<StatusViewController>();
  screen->view();
  EXPECT_EQ(screen->numberLabel->text(), "+us 5551230001");
  EXPECT_EQ(screen->connectionLabel->text(), "Not connected");

  // Notices come from other threads: the labels change only when the main loop turns.
  NotificationCenter::defaultCenter().post("Connected");
  NotificationCenter::defaultCenter().post("SESSION_DID_START");
  EXPECT_EQ(screen->connectionLabel->text(), "Not connected");
  // One turn handles both queued notices, each for its own label.
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(screen->connectionLabel->text(), "Connected");
  EXPECT_EQ(screen->sessionLabel->text(), "In a push-to-talk session");

  NotificationCenter::defaultCenter().post("SESSION_DID_END");
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(screen->sessionLabel->text(), "No push-to-talk session");

  // A destroyed screen is no longer told.
  screen.reset();
  // There is nothing left to compare: the test passes if neither the post nor a late label change
  // touches the destroyed screen.
  NotificationCenter::defaultCenter().post("Connecting");
  RunLoop::main().runUntilIdle();
}
