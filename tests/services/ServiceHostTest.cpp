#include "services/ServiceHost.h"

#include <gtest/gtest.h>

using namespace zuvo::services;

namespace {
struct FakeStandIn : StandIn {
  FakeStandIn(std::string n, bool ok, std::vector<std::string>& journal) : n_(std::move(n)), ok_(ok), j_(journal) {}
  std::string name() const override { return n_; }
  bool start(std::string& error) override {
    j_.push_back("start " + n_);
    if (!ok_) error = "port taken";
    return ok_;
  }
  void stop() override { j_.push_back("stop " + n_); }
  std::uint16_t port() const override { return 1; }
  std::string n_;
  bool ok_;
  // Refers to the test's own vector, which is declared before the host so that it is still alive
  // if the host's destructor calls stop.
  std::vector<std::string>& j_;
};
}  // namespace

TEST(ServiceHostTest, StopsInReverseOrderOnce) {
  std::vector<std::string> journal;
  {
    ServiceHost host;
    host.add(std::make_unique<FakeStandIn>("a", true, journal));
    host.add(std::make_unique<FakeStandIn>("b", true, journal));
    std::string err;
    ASSERT_TRUE(host.startAll(err));
    host.stopAll();
  }  // the destructor must not stop them again
  EXPECT_EQ(journal, (std::vector<std::string>{"start a", "start b", "stop b", "stop a"}));
}

TEST(ServiceHostTest, FailedStartStopsThoseAlreadyStarted) {
  std::vector<std::string> journal;
  ServiceHost host;
  host.add(std::make_unique<FakeStandIn>("a", true, journal));
  host.add(std::make_unique<FakeStandIn>("b", false, journal));
  host.add(std::make_unique<FakeStandIn>("c", true, journal));
  std::string err;
  EXPECT_FALSE(host.startAll(err));
  EXPECT_EQ(err, "b: port taken");
  EXPECT_EQ(journal, (std::vector<std::string>{"start a", "start b", "stop a"}));
}
