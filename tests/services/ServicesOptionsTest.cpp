#include "services/ServicesOptions.h"

#include <gtest/gtest.h>

using namespace zuvo::services;

TEST(ServicesOptionsTest, DefaultsUseTheFixedPortScheme) {
  auto r = parseServicesOptions({});
  ASSERT_TRUE(r.options);
  EXPECT_EQ(r.options->bindAddress, "127.0.0.1");
  EXPECT_EQ(r.options->discoveryPort, 47100);
  EXPECT_EQ(r.options->pushPort, 47106);
  EXPECT_EQ(r.options->webPort, 47107);
  EXPECT_FALSE(r.options->home.empty());
}

TEST(ServicesOptionsTest, PortBaseMovesOnlyPortsNotGivenExplicitly) {
  auto r = parseServicesOptions({"--control-port", "5000", "--port-base", "6000", "--home", "/tmp/x"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->discoveryPort, 6000);
  EXPECT_EQ(r.options->controlPort, 5000);
  EXPECT_EQ(r.options->mediaPort, 6002);
  EXPECT_EQ(r.options->webPort, 6007);
  EXPECT_EQ(r.options->home, "/tmp/x");
}

TEST(ServicesOptionsTest, BadInputIsRefusedWithAReason) {
  // The values -1 and 65536 lie just outside the port range. Base 65533 is itself a valid port,
  // but the push port at base + 6 would be 65539.
  const std::vector<std::vector<std::string>> cases = {
      {"--control-port"},         {"--control-port", "-1"},  {"--control-port", "65536"},
      {"--control-port", "12ab"}, {"--port-base", "65533"},  {"--home"},
      {"--home", ""},             {"--frobnicate"},          {"--client-home"},
  };
  for (const auto& args : cases) {
    auto r = parseServicesOptions(args);
    EXPECT_FALSE(r.options) << args[0];
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(ServicesOptionsTest, PortBaseZeroLetsTheKernelChooseEveryPort) {
  // With base 0 the offsets are not added, so lookup is 0 and not 5; an explicit port still wins.
  auto r = parseServicesOptions({"--port-base", "0", "--media-port", "7000"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->discoveryPort, 0);
  EXPECT_EQ(r.options->lookupPort, 0);
  EXPECT_EQ(r.options->mediaPort, 7000);
}

TEST(ServicesOptionsTest, ClientHomesAccumulate) {
  auto r = parseServicesOptions({"--client-home", "a", "--client-home", "b"});
  ASSERT_TRUE(r.options);
  EXPECT_EQ(r.options->clientHomes, (std::vector<std::string>{"a", "b"}));
}
