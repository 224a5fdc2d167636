/*
 * Builds a new HTTP server for each start and serves it on one background thread. server_ is set
 * only once the port is bound and the thread started, so it doubles as the running flag and a
 * failed bind leaves the runner stopped.
 */
#include "services/HttpServerRunner.h"

#include "platform/base/Clock.h"
#include "services/SocketSetup.h"

namespace zuvo::services {

HttpServerRunner::HttpServerRunner(Setup setup) : setup_(std::move(setup)) {}

HttpServerRunner::~HttpServerRunner() { stop(); }

bool HttpServerRunner::start(const std::string& address, std::uint16_t port, std::string& error) {
  if (server_) return true;
  in_addr parsed{};
  if (!parseIpv4(address, parsed)) {
    error = "not a dotted IPv4 address: " + address;
    return false;
  }
  auto server = std::make_unique<httplib::Server>();
  server->set_socket_options(exclusiveListenerOptions);
  server->set_keep_alive_timeout(1);
  server->set_read_timeout(5);
  server->set_write_timeout(5);
  setup_(*server);
  // An earlier port wins over the argument: if 0 once led to 50123, the next start binds 50123
  // again.
  const std::uint16_t wanted = port_.load() != 0 ? port_.load() : port;
  if (wanted == 0) {
    const int got = server->bind_to_any_port(address);
    if (got <= 0) {
      error = "cannot bind " + address;
      return false;
    }
    port_ = static_cast<std::uint16_t>(got);
  } else {
    if (!server->bind_to_port(address, wanted)) {
      error = bindError(address, wanted);
      return false;
    }
    port_ = wanted;
  }
  // The thread needs a plain pointer because ownership moves to server_ below; the server object
  // itself stays where it is.
  httplib::Server* raw = server.get();
  thread_ = std::thread([raw] { raw->listen_after_bind(); });
  // stop() only takes effect once the server runs; wait for that (bounded), real time.
  platform::SystemClock clock;
  for (int i = 0; i < 2000 && !raw->is_running(); ++i) clock.sleepFor(0.001);
  server_ = std::move(server);
  return true;
}

void HttpServerRunner::stop() {
  if (!server_) return;
  server_->stop();
  // Join before the reset, since the thread is still running inside the server object.
  thread_.join();
  server_.reset();
}

}  // namespace zuvo::services
