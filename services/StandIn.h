#pragma once
// One local stand-in for a server: started on loopback, stopped cleanly.

#include <cstdint>
#include <string>

namespace zuvo::services {

class StandIn {
public:
  virtual ~StandIn() = default;
  virtual std::string name() const = 0;
  // Starts listening; false with a reason when it cannot (port taken, ...).
  virtual bool start(std::string& error) = 0;
  // Stops and joins everything it started; idempotent.
  virtual void stop() = 0;
  // The port it listens on (the real one when it was asked for port 0).
  virtual std::uint16_t port() const = 0;
};

}  // namespace zuvo::services
