// The message library's own log lines reach our logger; the version check reports instead of aborting.

#include <gtest/gtest.h>

#include "ProtoBuf/ProtobufLogging.h"
#include "platform/base/Log.h"
#include "tests/ProtoBuf/WireSamples.h"

using namespace zuvo::wire;
using namespace zuvo::wire::testing;
using zuvo::platform::LogCapture;
using zuvo::platform::LogLevel;

TEST(ProtobufLoggingTest, LibraryLinesGoThroughTheLogger) {
  installProtobufLogHandler();
  installProtobufLogHandler();  // a second call changes nothing

  ZuvoMessage partial = dailyEvent();
  partial.clear_version();
  const std::string bytes = partial.SerializePartialAsString();

  LogCapture log;
  ZuvoMessage parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));  // the library logs the missing field itself
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, "protobuf");
  EXPECT_EQ(entries[0].level, LogLevel::Error);
  EXPECT_NE(entries[0].text.find("zuvo.wire.control.ZuvoMessage"), std::string::npos);
  EXPECT_NE(entries[0].text.find("version"), std::string::npos);
}

TEST(ProtobufLoggingTest, VersionCheckPasses) { EXPECT_TRUE(verifyProtobufVersion()); }
