// The discovery service's reply: the line table, the readings of its values, and what the client
// takes from a body (a host or a port it could not connect to is left out).

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "net/ControlServerDiscovery.h"
#include "net/DiscoveryReply.h"

namespace zuvo::testing {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// Checks the raw table before any value is interpreted. Whole maps are compared, so an extra key
// fails a case just as a missing one does.
TEST(DiscoveryReplyTest, LinesBecomeATableOfKeysAndValues) {
  // "reason=" is 7 bytes, so 248 more make 255, the longest line that is read, and 249 make 256,
  // the first that is not.
  const std::string line255 = "reason=" + std::string(248, 'r');
  const std::string line256 = "reason=" + std::string(249, 'r');
  const std::string key130(130, 'k');
  // With the two-byte character behind it the value is 128 bytes, one over the limit of 127.
  // Cutting at 127 would leave half a character, so the cut falls back to 126.
  const std::string value126(126, 'v');
  struct Case {
    const char* name;
    std::string body;
    Table table;
  };
  // Keys and values are each cut to 127 bytes. For the 130-byte key the '=' lies beyond the cut,
  // so its value is empty. A line over 255 bytes ends the reading: "port=9" before it is kept and
  // "host=h" after it is lost.
  const Case cases[] = {
      {"three lines", "success=true\nhost=h\nport=5000\n", {{"success", "true"}, {"host", "h"}, {"port", "5000"}}},
      {"a value with '=' is cut before it", "host=a=b\n", {{"host", "a"}}},
      {"a carriage return stays in the value", "reason=Closed\r\n", {{"reason", "Closed\r"}}},
      {"a line without '=' is a key", "hello world\n", {{"hello world", ""}}},
      {"a later line replaces an earlier one", "port=1\nport=2\n", {{"port", "2"}}},
      {"the last line needs no newline", "host=h", {{"host", "h"}}},
      {"an empty body", "", {}},
      {"a 255-byte line is read", line255 + "\nhost=h\n", {{"reason", std::string(127, 'r')}, {"host", "h"}}},
      {"a longer line ends the reading", "port=9\n" + line256 + "\nhost=h\n", {{"port", "9"}}},
      {"a cut key loses its value", key130 + "=v\nhost=h\n", {{std::string(127, 'k'), ""}, {"host", "h"}}},
      {"a long value is cut", "reason=" + std::string(200, 'v') + "\n", {{"reason", std::string(127, 'v')}}},
      {"a cut never splits a character", "reason=" + value126 + "\xc3\xa9" + "\n", {{"reason", value126}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiscoveryReply::readTable(c.body), c.table);
  }
}

TEST(DiscoveryReplyTest, BooleanAndIntegerReadings) {
  // The rows fit a reading that passes over leading blanks, a sign and zeros, then looks at one
  // character: a t or y in either case, or a digit from 1 to 9, means true. "+001" comes down to
  // '1' and is true; "00" has nothing left and is false; "x1" stops at the 'x'.
  const std::pair<const char*, bool> booleans[] = {
      {"true", true}, {"TRUE", true}, {"yes", true},    {"Y", true},      {"1", true},    {"  1", true},
      {"+001", true}, {"-1", true},   {"7x", true},     {"\ttrue", true}, {"0", false},   {"00", false},
      {"+0", false},  {"no", false},  {"false", false}, {"", false},      {"   ", false}, {"x1", false},
  };
  for (const auto& [text, value] : booleans) EXPECT_EQ(DiscoveryReply::boolValue(text), value) << '"' << text << '"';

  // Leading digits count and the rest is ignored, so "12abc" is 12 and "abc" is 0. Numbers too
  // large for 32 bits stop at the limits instead of wrapping round, which could turn them into a
  // plausible port.
  const std::pair<const char*, std::int32_t> integers[] = {
      {"5000", 5000},
      {" 42", 42},
      {"+7", 7},
      {"-3", -3},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const auto& [text, value] : integers) EXPECT_EQ(DiscoveryReply::intValue(text), value) << '"' << text << '"';
}

// Here the table's values become typed fields. Each field is judged by itself, so a bad port does
// not remove a good host, and neither changes `success`.
TEST(DiscoveryReplyTest, OnlyAHostAndPortThatCanBeConnectedToAreTaken) {
  struct Case {
    const char* name;
    std::string body;
    bool success;
    // For this field and the two below, no value means that the reply gave none or gave one that
    // was left out; the two are not told apart.
    std::optional<std::string> reason;
    std::optional<std::string> host;
    std::optional<std::int32_t> port;
  };
  // Ports from 1 to 65535 are taken: 65535 passes, while 65536, 0 and -5 are left out. The
  // carriage return case follows from the table, which keeps the "\r" in the value, so a host line
  // ending in "\r\n" yields no host.
  const Case cases[] = {
      {"a whole answer", "success=true\nhost=h\nport=5000\n", true, std::nullopt, "h", 5000},
      {"a refusal with its reason", "success=false\nreason=Come back later\n", false, "Come back later", std::nullopt,
       std::nullopt},
      {"no success line", "host=h\nport=5000\n", false, std::nullopt, "h", 5000},
      {"an empty reason is none", "success=1\nreason=\n", true, std::nullopt, std::nullopt, std::nullopt},
      {"host without port", "success=yes\nhost=h\n", true, std::nullopt, "h", std::nullopt},
      {"host a=b", "success=true\nhost=a=b\nport=1\n", true, std::nullopt, "a", 1},
      {"port without digits", "success=true\nhost=h\nport=abc\n", true, std::nullopt, "h", std::nullopt},
      {"port 0", "success=true\nhost=h\nport=0\n", true, std::nullopt, "h", std::nullopt},
      {"port 65535", "success=true\nhost=h\nport=65535\n", true, std::nullopt, "h", 65535},
      {"port 65536", "success=true\nhost=h\nport=65536\n", true, std::nullopt, "h", std::nullopt},
      {"negative port", "success=true\nhost=h\nport=-5\n", true, std::nullopt, "h", std::nullopt},
      {"empty host", "success=true\nhost=\nport=1\n", true, std::nullopt, std::nullopt, 1},
      {"host with a blank", "success=true\nhost=a b\nport=1\n", true, std::nullopt, std::nullopt, 1},
      {"host with a carriage return", "success=true\nhost=h\r\nport=1\n", true, std::nullopt, std::nullopt, 1},
      {"host with a control byte", std::string("success=true\nhost=h\x01\nport=1\n"), true, std::nullopt, std::nullopt,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiscoveryReply reply = DiscoveryReply::parse(c.body);
    EXPECT_EQ(reply.success, c.success);
    EXPECT_EQ(reply.reason, c.reason);
    EXPECT_EQ(reply.host, c.host);
    EXPECT_EQ(reply.port, c.port);
  }
}

TEST(DiscoveryReplyTest, Utf8CheckAndThePauseBeforeEachAttempt) {
  // The rejected rows are different faults: a byte that UTF-8 does not use, a lead byte without
  // its follower, an overlong form, a surrogate, a code point above U+10FFFF, a sequence cut short
  // and a follower on its own.
  const std::pair<std::string, bool> texts[] = {
      {"success=true", true}, {"caf\xc3\xa9", true}, {"\xf0\x9f\x98\x80", true}, {"\xff", false},
      {"\xc3\x28", false},    {"\xc0\xaf", false},   {"\xed\xa0\x80", false},    {"\xf4\x90\x80\x80", false},
      {"\xe2\x82", false},    {"\x80", false},
  };
  for (const auto& [text, valid] : texts) EXPECT_EQ(DiscoveryReply::isValidUtf8(text), valid) << text;

  // The rows fit (r % 2000000 + 1) / 1000000 in whole numbers. 999998 gives 999999 / 1000000 = 0,
  // 999999 gives 1, 1999999 gives 2, and 2000000 starts again at 0. UINT32_MAX leaves 967295,
  // which gives 0.
  const std::pair<std::uint32_t, int> pauses[] = {
      {0, 0}, {999998, 0}, {999999, 1}, {1999998, 1}, {1999999, 2}, {2000000, 0}, {UINT32_MAX, 0},
  };
  for (const auto& [r, seconds] : pauses) EXPECT_EQ(ControlServerDiscovery::pauseSeconds(r), seconds) << r;
}

}  // namespace
}  // namespace zuvo::testing
