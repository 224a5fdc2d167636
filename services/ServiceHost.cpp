#include "services/ServiceHost.h"

#include "platform/base/Log.h"

namespace zuvo::services {

ServiceHost::~ServiceHost() { stopAll(); }

void ServiceHost::add(std::unique_ptr<StandIn> standIn) { standIns_.push_back(std::move(standIn)); }

bool ServiceHost::startAll(std::string& error) {
  for (; started_ < standIns_.size(); ++started_) {
    auto& s = standIns_[started_];
    std::string why;
    // The one that failed is not yet counted, so stopAll() does not call its stop().
    if (!s->start(why)) {
      error = s->name() + ": " + why;
      stopAll();
      return false;
    }
    platform::logInfo("services", s->name() + " listening on port " + std::to_string(s->port()));
  }
  return true;
}

void ServiceHost::stopAll() {
  while (started_ > 0) {
    --started_;
    standIns_[started_]->stop();
  }
}

}  // namespace zuvo::services
