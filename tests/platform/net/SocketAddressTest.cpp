#include "platform/net/SocketAddress.h"

#include <gtest/gtest.h>

using namespace zuvo::platform;

TEST(SocketAddressTest, NumericHostsOfBothFamilies) {
  struct Case {
    const char* host;
    int family;
    const char* text;
  };
  const Case cases[] = {
      {"127.0.0.1", AF_INET, "127.0.0.1:5000"},
      {"::1", AF_INET6, "[::1]:5000"},
      {"[::1]", AF_INET6, "[::1]:5000"},
      {"10.1.2.3", AF_INET, "10.1.2.3:5000"},
  };
  for (const auto& c : cases) {
    auto a = SocketAddress::numeric(c.host, 5000);
    ASSERT_TRUE(a.has_value()) << c.host;
    EXPECT_EQ(a->family(), c.family) << c.host;
    EXPECT_EQ(a->port(), 5000) << c.host;
    EXPECT_EQ(a->toString(), c.text) << c.host;
  }
}

TEST(SocketAddressTest, NamesAndGarbageAreNotNumeric) {
  for (const char* host : {"localhost", "", "1.2.3", "256.1.1.1", "127.0.0.1 ", "[::1", "example"}) {
    EXPECT_FALSE(SocketAddress::numeric(host, 1).has_value()) << host;
  }
}

TEST(SocketAddressTest, EqualityLooksAtAddressAndPort) {
  EXPECT_EQ(*SocketAddress::numeric("127.0.0.1", 1), *SocketAddress::numeric("127.0.0.1", 1));
  EXPECT_NE(*SocketAddress::numeric("127.0.0.1", 1), *SocketAddress::numeric("127.0.0.1", 2));
  EXPECT_NE(*SocketAddress::numeric("127.0.0.1", 1), *SocketAddress::numeric("127.0.0.2", 1));
  EXPECT_NE(*SocketAddress::numeric("127.0.0.1", 1), SocketAddress());
}

TEST(SocketAddressTest, ResolvingANumericHostNeedsNoResolver) {
  std::string error;
  auto list = SocketAddress::resolve("::1", 80, SOCK_STREAM, &error);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].toString(), "[::1]:80");
  EXPECT_TRUE(SocketAddress::resolve("", 80, SOCK_STREAM, &error).empty());
  EXPECT_FALSE(error.empty());
}
