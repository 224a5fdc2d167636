/*
 * Checks that log lines and analytics events reach the objects that record them, and that events
 * also land in a file as one JSON object a line. The minimum log level and the event file are
 * settings for the whole process, so each test sets its own back before it ends.
 */
#include <gtest/gtest.h>

#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"
#include "tests/support/TempDir.h"

using namespace zuvo::platform;

TEST(LogTest, CaptureSeesEveryLevelAndRestoresTheMinimum) {
  // With Warning as the minimum, a captured debug line proves that the capture lowers the
  // threshold while it lives.
  setMinLogLevel(LogLevel::Warning);
  {
    LogCapture cap;
    logDebug("tag", "debug line");
    logError("net", "boom");
    ASSERT_EQ(cap.entries().size(), 2u);
    EXPECT_TRUE(cap.contains("debug line"));
    EXPECT_TRUE(cap.contains("net"));
    EXPECT_FALSE(cap.contains("absent"));
    EXPECT_EQ(cap.entries()[1].level, LogLevel::Error);
  }
  EXPECT_EQ(minLogLevel(), LogLevel::Warning);
  setMinLogLevel(LogLevel::Info);
}

TEST(AnalyticsTest, EventsAreAppendedAsJsonLinesAndRecorded) {
  zuvo::testing::TempDir dir;
  ScopedManualClock clk(1767225600.0);
  const auto path = dir / "analytics.jsonl";
  Analytics::setEventFile(path.string());
  AnalyticsRecorder rec;
  Analytics::logEvent("ChatList ViewShown");
  Analytics::logEvent("Call Outgoing-Success", {{"peers", Value(2)}});
  // Ends writing to the file, while the recorder goes on seeing events.
  Analytics::setEventFile("");
  Analytics::logEvent("not in the file");

  EXPECT_EQ(rec.names(), (std::vector<std::string>{"ChatList ViewShown", "Call Outgoing-Success", "not in the file"}));
  EXPECT_EQ(rec.count("ChatList ViewShown"), 1u);

  const std::string text = zuvo::testing::TempDir::readFile(path);
  const auto nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  auto first = parseJsonValue(text.substr(0, nl));
  // Everything after the first newline is parsed as one value, so this works only while the file
  // holds exactly two events.
  auto second = parseJsonValue(text.substr(nl + 1));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->find("event")->textOr(), "ChatList ViewShown");
  EXPECT_EQ(first->find("time")->asDouble(), 1767225600.0);
  // An event logged without parameters leaves the key out altogether.
  EXPECT_EQ(first->find("params"), nullptr);
  EXPECT_EQ(second->find("params")->find("peers")->asInt(), 2);
  EXPECT_EQ(text.find("not in the file"), std::string::npos);
}
