#pragma once
// The storage service stand-in: plain HTTP on loopback. PUT stores the body at
// "/objects/<id>" (answer 200; a second PUT replaces the object), GET serves it (or 404). Ids are the
// ones newObjectUrl() makes (random) and anything else matching [A-Za-z0-9_-]{1,128}; others are
// answered 400, so no id can reach a path. Bodies above the size cap are answered 413.
//
// The client sends "Connection: close", "User-Agent: DarirOravoZavudu" and
// "Content-Type: application/octet-stream" on every request, and may add
// "x-amz-storage-class: REDUCED_REDUNDANCY" to a PUT. With header checks on (the default) a request
// that lacks one of them, or has another value, is answered 400 and recorded with the reason.
// Every public operation may be called from any thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "services/HttpServerRunner.h"
#include "services/InterruptibleDelay.h"
#include "services/ObjectStore.h"
#include "services/StandIn.h"

namespace zuvo::services {

struct StorageStandInOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;
  std::filesystem::path folder;            // empty: objects in memory
  std::size_t maxObjectBytes = 64u << 20;  // a PUT body above this is refused
};

struct StorageRequestRecord {
  std::string method;
  std::string id;
  int status = 0;
  std::size_t bodyBytes = 0;
  std::string userAgent;
  std::string contentType;
  std::string connection;
  std::string storageClass;
  std::string problem;  // why a request was refused, else empty
};

class StorageStandIn final : public StandIn {
public:
  static constexpr const char* kPathPrefix = "/objects/";
  static constexpr const char* kUserAgent = "DarirOravoZavudu";
  static constexpr const char* kContentType = "application/octet-stream";
  static constexpr const char* kStorageClass = "REDUCED_REDUNDANCY";
  static constexpr std::size_t kRecordedRequests = 1024;

  explicit StorageStandIn(StorageStandInOptions options = {});
  ~StorageStandIn() override;

  std::string name() const override { return "storage"; }
  bool start(std::string& error) override;
  void stop() override;
  std::uint16_t port() const override { return runner_.port(); }

  // A fresh slot: "http://<address>:<port>/objects/<random id>", for GET and PUT alike.
  std::string newObjectUrl() const;

  // --- knobs ---
  // Every request is answered with this status and nothing is stored (0 turns it off).
  void setErrorStatus(int status);
  // Each answer waits this long first (the stand-in's clock).
  void setDelay(double seconds);
  // The next `count` PUTs are answered with `status` and store nothing.
  void failNextPuts(int count, int status = 500);
  void setCheckHeaders(bool on) { checkHeaders_ = on; }

  // --- test hooks ---
  std::vector<StorageRequestRecord> requests() const;
  std::optional<std::string> object(const std::string& id) const { return store_.get(id); }
  std::size_t objectCount() const { return store_.count(); }

private:
  void install(httplib::Server& server);
  void handle(const httplib::Request& request, httplib::Response& response, bool put);
  std::string headerProblem(const httplib::Request& request, bool put) const;
  void record(StorageRequestRecord r);

  const StorageStandInOptions options_;
  ObjectStore store_;
  HttpServerRunner runner_;
  InterruptibleDelay delay_;
  std::atomic<bool> checkHeaders_{true};

  mutable std::mutex mutex_;
  std::shared_ptr<platform::Clock> clock_;
  int errorStatus_ = 0;
  double delaySeconds_ = 0;
  int failPuts_ = 0;
  int failPutStatus_ = 500;
  std::deque<StorageRequestRecord> requests_;
};

}  // namespace zuvo::services
