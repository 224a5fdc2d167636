/*
 * Serves a small HTTP object store whose answers can be delayed or made to fail on demand. The
 * runner calls install() to register the PUT and GET routes, and both lead to handle(), which
 * waits out the delay, checks the id and headers, applies a scripted failure and only then touches
 * the store. Knobs, clock and request log share one mutex, since server threads and test code both
 * use them.
 */
#include "services/StorageStandIn.h"

#include <strings.h>

#include "platform/base/Log.h"
#include "platform/base/Uuid.h"
#include "services/SocketSetup.h"

namespace zuvo::services {
namespace {

constexpr const char* kTag = "storage";
// Matches even an empty or malformed id, so that handle() can answer 400 and record it instead of
// the library answering 404.
constexpr const char* kRoute = R"(/objects/([^/]*))";

bool sameText(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

}  // namespace

StorageStandIn::StorageStandIn(StorageStandInOptions options)
    : options_(std::move(options)), store_(options_.folder), runner_([this](httplib::Server& s) { install(s); }) {}

// Members declared after the runner are destroyed before it, so the server must have stopped
// before destruction begins.
StorageStandIn::~StorageStandIn() { stop(); }

bool StorageStandIn::start(std::string& error) {
  if (!store_.open(error)) return false;
  {
    std::lock_guard lock(mutex_);
    clock_ = platform::currentClockPtr();
  }
  // Clears the interruption left by an earlier stop(), before the first request can arrive and
  // wait.
  delay_.reset();
  return runner_.start(options_.bindAddress, options_.port, error);
}

void StorageStandIn::stop() {
  // Requests still waiting in their delay are released first, so that stopping the server need not
  // sit through it.
  delay_.interrupt();
  runner_.stop();
}

// With a configured port of 0 the URL is only usable after start(), when port() gives the real
// one.
std::string StorageStandIn::newObjectUrl() const {
  return "http://" + clientFacingAddress(options_.bindAddress) + ":" + std::to_string(port()) + kPathPrefix +
         platform::newUuidString();
}

void StorageStandIn::install(httplib::Server& server) {
  server.set_payload_max_length(options_.maxObjectBytes);
  server.Put(kRoute, [this](const httplib::Request& rq, httplib::Response& rs) { handle(rq, rs, true); });
  server.Get(kRoute, [this](const httplib::Request& rq, httplib::Response& rs) { handle(rq, rs, false); });
}

// Returns the first mismatch, or empty text when the headers pass. An absent header reads as empty
// and so fails like a wrong value; the storage class is optional and looked at only on a PUT.
std::string StorageStandIn::headerProblem(const httplib::Request& request, bool put) const {
  if (request.get_header_value("User-Agent") != kUserAgent) return "User-Agent is not " + std::string(kUserAgent);
  if (!sameText(request.get_header_value("Connection"), "close")) return "Connection is not close";
  if (request.get_header_value("Content-Type") != kContentType)
    return "Content-Type is not " + std::string(kContentType);
  if (put && request.has_header("x-amz-storage-class") &&
      request.get_header_value("x-amz-storage-class") != kStorageClass) {
    return "x-amz-storage-class is not " + std::string(kStorageClass);
  }
  return {};
}

void StorageStandIn::handle(const httplib::Request& request, httplib::Response& response, bool put) {
  StorageRequestRecord r;
  r.method = put ? "PUT" : "GET";
  r.id = request.matches.size() > 1 ? request.matches[1].str() : std::string();
  r.bodyBytes = request.body.size();
  r.userAgent = request.get_header_value("User-Agent");
  r.contentType = request.get_header_value("Content-Type");
  r.connection = request.get_header_value("Connection");
  r.storageClass = request.get_header_value("x-amz-storage-class");

  double delay;
  std::shared_ptr<platform::Clock> clock;
  {
    // Copied out so that the wait below runs without the lock and a slow answer does not block the
    // knobs.
    std::lock_guard lock(mutex_);
    delay = delaySeconds_;
    clock = clock_;
  }
  if (delay > 0 && !delay_.wait(*clock, delay)) {
    response.status = 503;
    return;
  }
  // The error knobs apply to well-formed requests only; a scripted failure is never used up by a
  // request that is refused anyway.
  auto scriptedError = [&]() {
    std::lock_guard lock(mutex_);
    // The general status wins and leaves the PUT countdown alone: with two failures pending, they
    // are still pending once it is set back to 0.
    if (errorStatus_ != 0) return errorStatus_;
    if (put && failPuts_ > 0) {
      --failPuts_;
      return failPutStatus_;
    }
    return 0;
  };

  auto refuse = [&](int status, std::string problem) {
    response.status = status;
    response.set_content(problem + "\n", "text/plain");
    r.status = status;
    r.problem = std::move(problem);
  };
  if (!ObjectStore::validId(r.id)) {
    refuse(400, "bad object id");
  } else if (std::string problem = checkHeaders_ ? headerProblem(request, put) : std::string(); !problem.empty()) {
    platform::logWarning(kTag, r.method + " refused: " + problem);
    refuse(400, problem);
  } else if (const int status = scriptedError(); status != 0) {
    refuse(status, "error status set");
  } else if (put) {
    if (request.body.size() > options_.maxObjectBytes) {
      refuse(413, "object too large");
    } else if (!store_.put(r.id, request.body)) {
      refuse(500, "cannot store the object");
    } else {
      response.status = 200;
      r.status = 200;
    }
  } else if (auto bytes = store_.get(r.id)) {
    response.status = 200;
    response.set_content(*bytes, kContentType);
    r.status = 200;
  } else {
    refuse(404, "no such object");
  }
  record(std::move(r));
}

void StorageStandIn::record(StorageRequestRecord r) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(r));
  while (requests_.size() > kRecordedRequests) requests_.pop_front();
}

void StorageStandIn::setErrorStatus(int status) {
  std::lock_guard lock(mutex_);
  errorStatus_ = status;
}

void StorageStandIn::setDelay(double seconds) {
  std::lock_guard lock(mutex_);
  delaySeconds_ = seconds > 0 ? seconds : 0;
}

// Replaces what is left of an earlier countdown: a call with 3 followed by one with 1 fails one
// PUT, not four.
void StorageStandIn::failNextPuts(int count, int status) {
  std::lock_guard lock(mutex_);
  failPuts_ = count > 0 ? count : 0;
  failPutStatus_ = status;
}

std::vector<StorageRequestRecord> StorageStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return {requests_.begin(), requests_.end()};
}

}  // namespace zuvo::services
