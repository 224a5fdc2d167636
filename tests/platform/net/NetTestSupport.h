#pragma once
// Helpers of the platform/net tests: bounded pumping of a run loop, and a cpp-httplib server on a
// loopback ephemeral port running on its own thread.

#include "platform/runloop/RunLoop.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zuvo::testing {

// Turns `loop` in 1 ms slices until `done` holds, at most `maxTurns` times. Returns done().
inline bool pumpUntil(platform::RunLoop& loop, const std::function<bool()>& done, int maxTurns = 3000) {
  for (int i = 0; i < maxTurns && !done(); ++i) loop.runFor(0.001);
  return done();
}

// Turns `loop` for `turns` slices of 1 ms (to show that nothing more happens).
inline void pumpFor(platform::RunLoop& loop, int turns) {
  for (int i = 0; i < turns; ++i) loop.runFor(0.001);
}

// A latch a stalling handler waits on; opened by the test (and at the latest when it ends), so a
// server thread never outlives the test.
class Gate {
public:
  // True when opened, false when `seconds` passed first.
  bool wait(double seconds) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, std::chrono::duration<double>(seconds), [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard l(m_);
      open_ = true;
    }
    cv_.notify_all();
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

template <typename ServerT>
class LoopbackServer {
public:
  template <typename... Args>
  explicit LoopbackServer(Args&&... args) : server_(std::forward<Args>(args)...) {}

  ~LoopbackServer() { stop(); }

  ServerT& operator*() { return server_; }
  ServerT* operator->() { return &server_; }

  // Binds to 127.0.0.1 (or `host`) on an ephemeral port and serves on a thread. False on failure.
  bool start(const std::string& host = "127.0.0.1") {
    if (!server_.is_valid()) return false;
    port_ = server_.bind_to_any_port(host);
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_.is_running();
  }

  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& scheme = "http",
                  const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_) + path;
  }

private:
  ServerT server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace zuvo::testing
