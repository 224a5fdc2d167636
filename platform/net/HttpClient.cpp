/*
 * Runs HTTP requests on one worker thread per client and hands results to handlers on the callback
 * loop. start() queues a task and wakes the worker, which moves it into a free slot of the curl
 * multi handle, drives it, and either retries it after a time-out or posts its result. Callers and
 * worker meet only in Shared, whose queue, cancel list and pending map are guarded by its mutex.
 * Once the worker runs, it alone touches the multi handle until the destructor has joined it.
 */
#include "platform/net/HttpClient.h"

#include "platform/base/CrashReporter.h"
#include "platform/net/CurlTransfer.h"
#include "platform/runloop/EventFdWaker.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zuvo::platform {

namespace {
// With nothing to do the worker sleeps until woken (a new request, a cancel, the end);
// curl_multi_poll takes a finite time-out, so "forever" is its longest one.
constexpr int kForeverMillis = INT_MAX;
}  // namespace

struct HttpClient::Task {
  RequestId id = 0;
  HttpRequest request;
  Handler onCompletion;
  Handler onFailure;
  std::shared_ptr<RunLoop> loop;
  int retriesLeft = 0;
  int attempts = 0;
  // Set by callers and read by the worker and the callback loop outside the mutex, hence atomic.
  std::atomic<bool> cancelled{false};
  std::unique_ptr<CurlTransfer> transfer;  // the worker's only
};

// Held by shared_ptr: the worker has its own reference, while posted results hold a weak one and
// so cannot keep it alive after the client.
struct HttpClient::Shared {
  HttpOptions http;
  int maxConcurrent = 4;
  CURLM* multi = nullptr;

  mutable std::mutex mutex;
  bool stopping = false;
  RequestId nextId = 1;
  std::deque<std::shared_ptr<Task>> queue;
  std::vector<RequestId> cancels;
  // Every task whose handler has not run yet.
  std::unordered_map<RequestId, std::shared_ptr<Task>> pending;
  std::thread worker;
  std::atomic<std::uint64_t> wakes{0};
  // New work, a cancel or the end: our own eventfd among the fds the worker's poll waits on,
  // drained before the worker looks at the queue, so no signal is lost between the two.
  EventFdWaker waker;
  void wake() { waker.wake(); }
};

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
  ensureCurlGlobalInit();
  if (!options_.callbackLoop) options_.callbackLoop = RunLoop::mainPtr();
  if (options_.maxConcurrentRequests < 1) options_.maxConcurrentRequests = 1;
  shared_->http = options_.http;
  shared_->maxConcurrent = options_.maxConcurrentRequests;
  shared_->multi = curl_multi_init();
  // Started last, because the worker reads the multi handle and the limits set above.
  shared_->worker = std::thread(&HttpClient::workerMain, shared_);
}

HttpClient::~HttpClient() {
  {
    std::lock_guard l(shared_->mutex);
    shared_->stopping = true;
    // Results already posted to the callback loop may run after the client is gone; the flag makes
    // them skip their handlers.
    for (auto& [id, task] : shared_->pending) task->cancelled = true;
    shared_->pending.clear();
    shared_->queue.clear();
  }
  shared_->wake();
  // The worker takes its transfers off the multi handle before it returns, so the cleanup below
  // must wait for it.
  if (shared_->worker.joinable()) shared_->worker.join();
  if (shared_->multi) curl_multi_cleanup(shared_->multi);
  shared_->multi = nullptr;
}

HttpClient::RequestId HttpClient::start(HttpRequest request, Handler onCompletion, Handler onFailure) {
  auto task = std::make_shared<Task>();
  task->request = std::move(request);
  task->onCompletion = std::move(onCompletion);
  task->onFailure = std::move(onFailure);
  task->loop = options_.callbackLoop;
  // The count excludes the first attempt: 2 allows up to three attempts, and a negative value
  // means none.
  task->retriesLeft = std::max(0, task->request.retriesOnTimeout);
  RequestId id;
  {
    std::lock_guard l(shared_->mutex);
    id = shared_->nextId++;
    task->id = id;
    shared_->pending.emplace(id, task);
    shared_->queue.push_back(task);
  }
  shared_->wake();
  return id;
}

// Does nothing for an unknown id or one whose result is already being handled. Otherwise the flag
// stops a queued task or posted result, and the id in `cancels` makes the worker drop a running
// transfer.
void HttpClient::cancel(RequestId id) {
  {
    std::lock_guard l(shared_->mutex);
    auto it = shared_->pending.find(id);
    if (it == shared_->pending.end()) return;
    it->second->cancelled = true;
    shared_->pending.erase(it);
    shared_->cancels.push_back(id);
  }
  shared_->wake();
}

std::uint64_t HttpClient::workerWakeCount() const { return shared_->wakes.load(std::memory_order_acquire); }

std::size_t HttpClient::pendingCount() const {
  std::lock_guard l(shared_->mutex);
  return shared_->pending.size();
}

void HttpClient::workerMain(std::shared_ptr<Shared> shared) {
  CrashReporter::prepareThread();
  pthread_setname_np(pthread_self(), "zuvo-http");
  CURLM* multi = shared->multi;
  if (!multi) return;
  std::map<CURL*, std::shared_ptr<Task>> active;

  // Posts the result to the task's loop. There the task leaves `pending` before its handler runs,
  // so a handler that asks pendingCount() no longer finds itself counted, and the mutex is free
  // again by then.
  auto deliver = [&shared](const std::shared_ptr<Task>& task, HttpResponse response) {
    response.attempts = task->attempts;
    std::weak_ptr<Shared> weakShared = shared;
    task->loop->perform([task, weakShared, response = std::move(response)] {
      if (auto s = weakShared.lock()) {
        std::lock_guard l(s->mutex);
        s->pending.erase(task->id);
      }
      // The exchange both honours a cancel and marks the task as done, so at most one handler
      // runs, once.
      if (task->cancelled.exchange(true)) return;
      Handler handler = response.hasResponse() ? std::move(task->onCompletion) : std::move(task->onFailure);
      task->onCompletion = nullptr;
      task->onFailure = nullptr;
      if (handler) handler(response);
    });
  };
  auto begin = [&](const std::shared_ptr<Task>& task) {
    // Counted before the checks, so a refused request also reports one attempt.
    ++task->attempts;
    HttpResponse refusal;
    task->transfer = CurlTransfer::make(task->request, shared->http, refusal);
    if (!task->transfer) {
      deliver(task, std::move(refusal));
      return;
    }
    active.emplace(task->transfer->easy(), task);
    curl_multi_add_handle(multi, task->transfer->easy());
  };
  // Takes a transfer off the multi handle but leaves it in the task, so the caller can still read
  // its result. libcurl wants the handle removed before it is cleaned up.
  auto end = [&](std::map<CURL*, std::shared_ptr<Task>>::iterator it) {
    std::shared_ptr<Task> task = it->second;
    curl_multi_remove_handle(multi, it->first);
    active.erase(it);
    return task;
  };
  // A finished attempt: sent again on a time-out with retries left (keeping its slot), else
  // handed to the callback loop.
  auto settle = [&](const std::shared_ptr<Task>& task, HttpResponse response) {
    // The response was moved out before this call, so the old handle can go; a retry builds a new
    // one with fresh deadlines.
    task->transfer.reset();
    if (task->cancelled) return;
    if (response.error == HttpError::TimedOut && task->retriesLeft > 0) {
      --task->retriesLeft;
      begin(task);
      return;
    }
    deliver(task, std::move(response));
  };

  for (;;) {
    std::vector<std::shared_ptr<Task>> starting;
    shared->waker.drain();
    {
      std::lock_guard l(shared->mutex);
      if (shared->stopping) break;
      // An id not found in `active` belongs to a task still queued, which is skipped when taken
      // out, or to one already finished.
      for (RequestId id : shared->cancels) {
        for (auto it = active.begin(); it != active.end(); ++it) {
          if (it->second->id == id) {
            end(it)->transfer.reset();
            // end() erased the entry, so the iterator must not be advanced.
            break;
          }
        }
      }
      shared->cancels.clear();
      // With a limit of 4 and 3 active, one task is taken. A cancelled one is dropped without
      // using up the slot.
      while (active.size() + starting.size() < static_cast<std::size_t>(shared->maxConcurrent) &&
             !shared->queue.empty()) {
        auto task = std::move(shared->queue.front());
        shared->queue.pop_front();
        if (!task->cancelled) starting.push_back(std::move(task));
      }
    }
    // Done outside the mutex, so start() and cancel() do not wait while handles are set up.
    for (const auto& task : starting) begin(task);

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active.find(msg->easy_handle);
      if (it == active.end()) continue;
      // Read before end(), because removing the handle makes the message invalid.
      const CURLcode code = msg->data.result;
      auto task = end(it);
      settle(task, task->transfer->finish(code));
    }
    const auto now = std::chrono::steady_clock::now();
    // Collected first and settled after the walk, because a retry adds a new entry to `active`.
    std::vector<std::shared_ptr<Task>> expired;
    for (auto it = active.begin(); it != active.end();) {
      if (it->second->transfer->idleExpired(now)) {
        auto next = std::next(it);
        expired.push_back(end(it));
        it = next;
      } else {
        ++it;
      }
    }
    for (const auto& task : expired) settle(task, task->transfer->timedOut());

    // Sleep until a socket is ready, libcurl's next timer, the first time-out without progress, or a
    // wake-up: no polling at a fixed pace.
    long long waitMillis = kForeverMillis;
    long curlMillis = -1;
    if (!active.empty()) curl_multi_timeout(multi, &curlMillis);
    // -1 means libcurl has no timer set; 0 means it wants to be called again at once.
    if (curlMillis >= 0) waitMillis = curlMillis;
    const auto wakeAt = std::chrono::steady_clock::now();
    for (const auto& [easy, task] : active) {
      // The cast cuts off the fraction, so 1 is added to sleep past the deadline: 2.6 ms left
      // gives 3, where 2 would wake the worker too early to expire anything.
      const long long untilIdle =
          std::chrono::duration_cast<std::chrono::milliseconds>(task->transfer->idleDeadline() - wakeAt).count() + 1;
      waitMillis = std::min(waitMillis, std::max(0LL, untilIdle));
    }
    {
      // A transfer that ended in this turn freed a slot: queued requests start at once.
      std::lock_guard l(shared->mutex);
      if (!shared->queue.empty() && active.size() < static_cast<std::size_t>(shared->maxConcurrent)) waitMillis = 0;
    }
    curl_waitfd wakeFd{shared->waker.fd(), CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi, &wakeFd, 1, static_cast<int>(std::min<long long>(waitMillis, kForeverMillis)), nullptr);
    shared->wakes.fetch_add(1, std::memory_order_acq_rel);
  }
  // Stopping abandons the running transfers without calling handlers; each handle leaves the multi
  // handle before that is cleaned up.
  for (auto it = active.begin(); it != active.end();) {
    auto next = std::next(it);
    end(it)->transfer.reset();
    it = next;
  }
}

namespace {
// A static inside a function is built on first use, so the shared client also works during the
// start-up of other statics.
std::mutex& sharedClientMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<HttpClient>& sharedClientSlot() {
  static std::shared_ptr<HttpClient> slot;
  return slot;
}
}  // namespace

// The reference is good only while the slot keeps this client; code that may run across a
// setShared() should hold sharedPtr() instead.
HttpClient& HttpClient::shared() { return *sharedPtr(); }

std::shared_ptr<HttpClient> HttpClient::sharedPtr() {
  std::lock_guard l(sharedClientMutex());
  auto& slot = sharedClientSlot();
  if (!slot) slot = std::make_shared<HttpClient>();
  return slot;
}

// Returns the previous client, so a caller can put it back, and so its destructor, which joins a
// thread, does not run under the mutex. After a null `client` the next sharedPtr() makes a new
// default one.
std::shared_ptr<HttpClient> HttpClient::setShared(std::shared_ptr<HttpClient> client) {
  std::lock_guard l(sharedClientMutex());
  std::shared_ptr<HttpClient> old = std::move(sharedClientSlot());
  sharedClientSlot() = std::move(client);
  return old;
}

}  // namespace zuvo::platform
