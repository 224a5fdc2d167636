/*
 * Loads settings from temporary JSON files and checks what comes back through the typed accessors,
 * values() and value(). The cases run from an absent file, through overrides, to text that cannot
 * be used at all and single bad entries among good ones. Expected fall-backs come from
 * Settings::defaults() or are written out as literals. Where log output matters, a LogCapture is
 * created before Settings::load so that the messages of that load land in it.
 */
#include "platform/foundation/Settings.h"

#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include "tests/support/TempDir.h"

using namespace zuvo::platform;
using zuvo::testing::TempDir;

namespace {

// The prefix is ten characters long, so a size above 10 demands at least one character after the
// colon. rfind with position 0 can match only at the start, which makes it a prefix test.
bool isLoopbackHostPort(const std::string& s) { return s.rfind("127.0.0.1:", 0) == 0 && s.size() > 10; }
bool isLoopbackUrl(const std::string& s) { return s.rfind("http://127.0.0.1:", 0) == 0; }

}  // namespace

TEST(SettingsTest, DefaultsPointAtLoopbackAndHoldNoSecrets) {
  TempDir dir;
  const Settings s = Settings::load(dir / "settings.json");  // absent file
  EXPECT_EQ(s.discoveryHost(), "127.0.0.1:47100");
  EXPECT_TRUE(isLoopbackHostPort(s.verificationHost()));
  EXPECT_TRUE(isLoopbackHostPort(s.lookupHost()));
  for (const auto& url : {s.shareLink(), s.webPage(), s.socialPage(), s.termsHost()}) {
    EXPECT_TRUE(isLoopbackUrl(url)) << url;
  }
  EXPECT_EQ(s.caFile(), "");
  EXPECT_FALSE(s.supportEmail().empty());
  EXPECT_EQ(s.analyticsKey(), "");
  EXPECT_EQ(s.crashCollectionId(), "");
  EXPECT_EQ(s.verificationConstant(), "");
  EXPECT_EQ(s.audio(), "file");
  EXPECT_EQ(s.screenHeight(), 480);
  EXPECT_EQ(s.values(), Settings::defaults());
}

TEST(SettingsTest, FileOverridesAndUnknownKeysStayReadable) {
  TempDir dir;
  TempDir::writeFile(dir / "settings.json", R"({
    "discoveryHost": "127.0.0.1:51000",
    "verificationConstant": "0123456789ABCDEF0123456789ABCDEF",
    "audio": "device",
    "screenHeight": 568,
    "caFile": "/tmp/ca.pem",
    "controlTrace": true,
    "extra": {"nested": [1, 2]}
  })");
  const Settings s = Settings::load(dir / "settings.json");
  EXPECT_EQ(s.discoveryHost(), "127.0.0.1:51000");
  EXPECT_EQ(s.verificationConstant(), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(s.audio(), "device");
  EXPECT_EQ(s.screenHeight(), 568);
  EXPECT_EQ(s.caFile(), "/tmp/ca.pem");
  EXPECT_EQ(s.lookupHost(), Settings::defaults().at("lookupHost").textOr());  // untouched key
  EXPECT_EQ(s.value("controlTrace"), Value(true));
  EXPECT_EQ(s.value("extra"), Value::dict({{"nested", Value::array({1, 2})}}));
  EXPECT_EQ(s.value("discoveryHost"), Value("127.0.0.1:51000"));
  EXPECT_FALSE(s.value("absent").has_value());
}

TEST(SettingsTest, MalformedFileGivesTheDefaultsWithALogLine) {
  TempDir dir;
  // The first text lacks its closing brace, and its readable host must not survive into the
  // result. The others are an array, a string, nothing and null, none of which is an object.
  for (const char* text : {"{\"discoveryHost\": \"10.0.0.1:1\"", "[1, 2]", "\"text\"", "", "null"}) {
    SCOPED_TRACE(text);
    TempDir::writeFile(dir / "settings.json", text);
    // A new capture for each text keeps the log line of an earlier round from satisfying the check
    // below.
    LogCapture log;
    const Settings s = Settings::load(dir / "settings.json");
    EXPECT_EQ(s.values(), Settings::defaults());
    EXPECT_TRUE(log.contains("using the defaults"));
  }
}

TEST(SettingsTest, WrongTypedOrOutOfRangeValuesFallBackPerKey) {
  TempDir dir;
  // Five entries are bad in different ways: a number for a host, an array for a key, an unknown
  // audio word, digits inside a string and a null. Two good hosts sit between them.
  TempDir::writeFile(dir / "settings.json", R"({
    "discoveryHost": 47100,
    "lookupHost": "127.0.0.1:52000",
    "analyticsKey": ["SECRETKEYSECRETKEY12"],
    "audio": "speaker",
    "screenHeight": "568",
    "supportEmail": null,
    "webPage": "http://127.0.0.1:52001/"
  })");
  LogCapture log;
  const Settings s = Settings::load(dir / "settings.json");
  const auto& d = Settings::defaults();
  EXPECT_EQ(s.discoveryHost(), d.at("discoveryHost").textOr());
  EXPECT_EQ(s.analyticsKey(), "");
  EXPECT_EQ(s.audio(), "file");
  EXPECT_EQ(s.screenHeight(), 480);
  EXPECT_EQ(s.supportEmail(), d.at("supportEmail").textOr());
  // Good values beside bad ones are kept.
  EXPECT_EQ(s.lookupHost(), "127.0.0.1:52000");
  EXPECT_EQ(s.webPage(), "http://127.0.0.1:52001/");
  EXPECT_TRUE(log.contains("\"analyticsKey\""));
  EXPECT_FALSE(log.contains("SECRETKEY"));  // key names only, never values
  // 1024 has the right type, so this falls back to 480 because of its value. It also shows that
  // fromDictionary applies the rule without a file.
  Settings h = Settings::fromDictionary({{"screenHeight", Value(1024)}});
  EXPECT_EQ(h.screenHeight(), 480);
}
