#pragma once
// The asynchronous HTTP client. Requests run on a worker thread of the client's own, through one
// curl multi handle: at most `maxConcurrentRequests` at once, the others wait in order. A request
// that times out (no progress for its time-out, real time) is sent again while it has retries left.
// Exactly one handler runs per request, on the callback loop (the main run loop unless another
// is given), at one of its turns: the completion when a response arrived (any status), the failure
// when none did (refused scheme or request, resolve, connect or certificate failure, time-out
// after the retries, body over the cap). Never inside start().

#include "platform/net/HttpResponse.h"
#include "platform/runloop/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zuvo::platform {

struct HttpClientOptions {
  HttpOptions http;
  int maxConcurrentRequests = 4;
  // Where handlers run; null: RunLoop::mainPtr().
  std::shared_ptr<RunLoop> callbackLoop;
};

class HttpClient {
public:
  using RequestId = std::uint64_t;
  using Handler = std::function<void(const HttpResponse& response)>;

  explicit HttpClient(HttpClientOptions options = {});
  // Cancels every request; no handler starts once the destructor has returned.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts (or queues) a request. Any thread.
  RequestId start(HttpRequest request, Handler onCompletion, Handler onFailure);
  // Drops a request and its handlers. Called on the callback loop's thread, no handler of that
  // request runs after it; from another thread, a handler already running may still finish.
  void cancel(RequestId id);
  // Requests started whose handler has not run yet (and not cancelled).
  std::size_t pendingCount() const;
  // Times the worker has woken up so far. It sleeps until a socket, one of libcurl's timers, a
  // time-out or new work needs it: with nothing to do it does not wake at all. Diagnostics, tests.
  std::uint64_t workerWakeCount() const;

  const HttpClientOptions& options() const { return options_; }

  // The process-wide client the application configures at start-up (CA file of the settings).
  static HttpClient& shared();
  static std::shared_ptr<HttpClient> sharedPtr();
  static std::shared_ptr<HttpClient> setShared(std::shared_ptr<HttpClient> client);

private:
  struct Task;
  struct Shared;
  static void workerMain(std::shared_ptr<Shared> shared);

  HttpClientOptions options_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zuvo::platform
