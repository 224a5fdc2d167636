#pragma once
// Runs a set of stand-ins together: starts them in order, stops them in reverse order.

#include <memory>
#include <string>
#include <vector>

#include "services/StandIn.h"

namespace zuvo::services {

class ServiceHost {
public:
  ServiceHost() = default;
  ~ServiceHost();
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  void add(std::unique_ptr<StandIn> standIn);
  // Starts every stand-in; on the first failure stops those already started and returns false.
  bool startAll(std::string& error);
  void stopAll();

  const std::vector<std::unique_ptr<StandIn>>& standIns() const { return standIns_; }

private:
  std::vector<std::unique_ptr<StandIn>> standIns_;
  size_t started_ = 0;
};

}  // namespace zuvo::services
