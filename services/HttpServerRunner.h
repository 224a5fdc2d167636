#pragma once
// Runs one HTTP server of a stand-in on a thread of its own: bound to a dotted address and a port,
// stopped and joined on request, and able to start again on the port it had (for a "down" knob and
// for restarts).

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zuvo::services {

class HttpServerRunner {
public:
  // Installs the handlers on each fresh server.
  using Setup = std::function<void(httplib::Server&)>;

  explicit HttpServerRunner(Setup setup);
  ~HttpServerRunner();
  HttpServerRunner(const HttpServerRunner&) = delete;
  HttpServerRunner& operator=(const HttpServerRunner&) = delete;

  // Binds `port` (0: the kernel chooses; once a port was had, that one again) and serves. Returns
  // once the server accepts connections.
  bool start(const std::string& address, std::uint16_t port, std::string& error);
  // Closes the port and joins the server's threads. Handlers blocked in a wait must be released
  // first (InterruptibleDelay).
  void stop();
  bool running() const { return server_ != nullptr; }
  std::uint16_t port() const { return port_.load(); }

private:
  Setup setup_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<std::uint16_t> port_{0};
};

}  // namespace zuvo::services
