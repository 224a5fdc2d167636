/*
 * Answers contact lookups over HTTPS by hashing the known user keys and marking which requested
 * hashes are among them. start() clears the stopping and interrupted states before it listens;
 * stop() sets both again, so that handlers held in the delay or in waitForTurn() let go before the
 * join. answer() parses and records a request, waits through the delay and its turn, and then
 * sends an error, garbage or the result. mutex_ guards the knobs, the recorded requests and the
 * state of the held group.
 */
#include "services/LookupStandIn.h"

#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "platform/base/CertificateMaker.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "services/HttpsStandInServer.h"

namespace zuvo::services {

namespace {

constexpr const char* kTag = "lookup";
using nlohmann::json;

// Only ASCII letters are lowered and only digits of the number kept: "US" and "+1 (555) 010" give
// "us#1555010".
std::string lowerCountryDigits(std::string_view country, std::string_view number) {
  std::string out;
  for (char c : country) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  out += '#';
  for (char c : number)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string md5Lower(std::string_view text) { return platform::hexString(platform::md5Digest(text), false); }

}  // namespace

LookupStandIn::LookupStandIn(LookupStandInOptions options) : options_(std::move(options)) {}

LookupStandIn::~LookupStandIn() {
  stop();
  // A configured folder is left in place. The error code overload keeps a failed removal from
  // throwing out of the destructor.
  if (ownCertDir_) {
    std::error_code ec;
    std::filesystem::remove_all(certDir_, ec);
  }
}

// Splits at the first '#'; a key without one has no hashes and so matches nothing. "CA#4165550100"
// yields the hashes of "ca#4165550100" and "us#4165550100".
std::vector<std::string> LookupStandIn::hashesForUser(std::string_view key) {
  const std::size_t hash = key.find('#');
  if (hash == std::string_view::npos) return {};
  const std::string_view country = key.substr(0, hash);
  const std::string_view number = key.substr(hash + 1);
  std::vector<std::string> out{md5Lower(lowerCountryDigits(country, number))};
  if (country == "ca" || country == "CA" || country == "Ca" || country == "cA")
    out.push_back(md5Lower(lowerCountryDigits("us", number)));
  return out;
}

std::filesystem::path LookupStandIn::caFile() const { return certDir_ / "ca.pem"; }

bool LookupStandIn::start(std::string& error) {
  if (server_) return true;
  // The folder is chosen once and kept over restarts, so caFile() keeps its path, but the
  // certificates are made anew at each start and clients must load ca.pem again.
  if (certDir_.empty()) {
    certDir_ = certificateFolder(options_.certificateDirectory, "lookup", ownCertDir_, error);
    if (certDir_.empty()) return false;
  }
  auto made = platform::CertificateMaker::make();
  if (!made) {
    error = "cannot make the lookup certificates";
    return false;
  }
  auto files = platform::CertificateMaker::write(*made, certDir_);
  if (!files) {
    error = "cannot write the lookup certificates to " + certDir_.string();
    return false;
  }
  auto server = std::make_unique<httplib::SSLServer>(files->serverCertificate.c_str(), files->serverKey.c_str());
  if (!server->is_valid()) {
    error = "the lookup server cannot load its certificate";
    return false;
  }
  server->set_keep_alive_timeout(1);
  server->set_read_timeout(5);
  server->set_write_timeout(5);
  server->set_payload_max_length(kMaxBodyBytes);
  server->Post("/", [this](const httplib::Request& rq, httplib::Response& rs) { answer(rq, rs); });
  {
    std::lock_guard lock(mutex_);
    clock_ = platform::currentClockPtr();
    stopping_ = false;
  }
  delay_.reset();
  const std::uint16_t wanted = port_.load() != 0 ? port_.load() : options_.port;
  // On failure the local server is destroyed and server_ stays empty, so start() can be tried
  // again.
  if (!listenExclusively(*server, options_.bindAddress, wanted, port_, thread_, error)) return false;
  server_ = std::move(server);
  platform::logInfo(kTag, "listening on " + options_.bindAddress + ":" + std::to_string(port_.load()));
  return true;
}

void LookupStandIn::stop() {
  if (!server_) return;
  {
    // Changed under the mutex so that a waiter cannot test its condition just before the change
    // and then miss the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  turns_.notify_all();
  delay_.interrupt();
  server_->stop();
  thread_.join();
  server_.reset();
}

void LookupStandIn::setErrorStatus(int status) {
  std::lock_guard lock(mutex_);
  errorStatus_ = status;
}

void LookupStandIn::setGarbage(bool on) {
  std::lock_guard lock(mutex_);
  garbage_ = on;
}

void LookupStandIn::setDelay(double seconds) {
  std::lock_guard lock(mutex_);
  delaySeconds_ = seconds;
}

void LookupStandIn::setReverseBatchOrder(std::size_t groupSize) {
  std::lock_guard lock(mutex_);
  reverseGroup_ = groupSize;
  // Wakes held requests to test the new size; 0 lets them all go.
  turns_.notify_all();
}

void LookupStandIn::addRegisteredUser(std::string key) {
  std::lock_guard lock(mutex_);
  extraUsers_.push_back(std::move(key));
}

std::vector<LookupStandIn::Request> LookupStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::set<std::string> LookupStandIn::userHashes() const {
  std::vector<std::string> keys = options_.registeredUsers;
  {
    std::lock_guard lock(mutex_);
    keys.insert(keys.end(), extraUsers_.begin(), extraUsers_.end());
  }
  // Called without mutex_ held, so the callback may take locks of its own or call back into this
  // object.
  if (options_.knownUsers) {
    auto more = options_.knownUsers();
    keys.insert(keys.end(), more.begin(), more.end());
  }
  std::set<std::string> hashes;
  for (const auto& key : keys)
    for (auto& h : hashesForUser(key)) hashes.insert(std::move(h));
  return hashes;
}

// Holds a request until its group is complete, then lets the group go from the highest batch down.
// With a group size of 3 and batches 0, 1 and 2, the third arrival completes the group and the
// answers leave as 2, 1, 0. Real time is used, so a manual clock that nobody advances cannot stall
// the group.
void LookupStandIn::waitForTurn(std::int64_t batch) {
  std::unique_lock lock(mutex_);
  if (reverseGroup_ == 0) return;
  held_.insert(batch);
  turns_.notify_all();
  platform::SystemClock realTime;
  const double gatherDeadline = realTime.monotonic() + 1.0;
  realTime.waitUntil(lock, turns_, gatherDeadline, [&] {
    return stopping_ || groupReleased_ || reverseGroup_ == 0 || held_.size() >= reverseGroup_;
  });
  // Needed because held_ shrinks as answers leave: a member that wakes late would find fewer than
  // reverseGroup_ entries and go on waiting.
  groupReleased_ = true;
  turns_.notify_all();
  // Highest batch first: wait until this one is the highest still held, and leave the answer
  // released before it time to go out.
  realTime.waitUntil(lock, turns_, realTime.monotonic() + 5.0,
                     [&] { return stopping_ || reverseGroup_ == 0 || *held_.rbegin() == batch; });
  // Keeps answers 50 ms apart: with the last release at 10.00 and the time now 10.01, this sleeps
  // 0.04 s. The batch stays in held_ meanwhile, so lower ones still wait, while the unlocked mutex
  // lets other requests and knobs proceed.
  const double due = lastRelease_ + 0.05;
  if (!stopping_ && realTime.monotonic() < due) {
    lock.unlock();
    realTime.sleepFor(due - realTime.monotonic());
    lock.lock();
  }
  // Erasing through the iterator removes one entry; erasing by value would also drop other
  // requests with the same batch number.
  held_.erase(held_.find(batch));
  // The last one out closes the group, so the next request starts gathering afresh.
  if (held_.empty()) groupReleased_ = false;
  lastRelease_ = realTime.monotonic();
  turns_.notify_all();
}

void LookupStandIn::answer(const httplib::Request& request, httplib::Response& response) {
  ++requestCount_;
  // Without exceptions a parse failure yields a discarded value, which is no object and so ends in
  // the 400 below.
  const json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  const json* values = nullptr;
  if (body.is_object()) {
    auto it = body.find("values");
    // An empty array is accepted; more than kMaxValues entries are refused with 400.
    if (it != body.end() && it->is_array() && it->size() <= kMaxValues) values = &*it;
  }
  if (!values) {
    response.status = 400;
    response.set_content("not a lookup request\n", "text/plain");
    return;
  }
  Request seen;
  auto batch = body.find("batch");
  if (batch != body.end() && batch->is_number_integer()) seen.batch = batch->get<std::int64_t>();
  auto me = body.find("me");
  if (me != body.end() && me->is_string()) seen.me = me->get<std::string>();
  auto refresh = body.find("refresh");
  if (refresh != body.end() && refresh->is_number_integer()) seen.refresh = refresh->get<std::int64_t>();
  // A non-string entry still takes a place, so that the answer's positions match the request's.
  for (const json& v : *values) seen.values.push_back(v.is_string() ? v.get<std::string>() : std::string());
  seen.userAgent = request.get_header_value("User-Agent");
  seen.contentType = request.get_header_value("Content-Type");

  int errorStatus;
  bool garbage;
  double delay;
  std::shared_ptr<platform::Clock> clock;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the waits, so requests() shows a request while it is still held. Refused
    // bodies are counted in requestCount_ but not recorded.
    requests_.push_back(seen);
    errorStatus = errorStatus_;
    garbage = garbage_;
    delay = delaySeconds_;
    clock = clock_;
  }
  if (delay > 0 && !delay_.wait(*clock, delay)) {
    response.status = 503;
    return;
  }
  waitForTurn(seen.batch);
  if (errorStatus != 0) {
    response.status = errorStatus;
    response.set_content("lookup unavailable\n", "text/plain");
    return;
  }
  if (garbage) {
    response.status = 200;
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // string at once.
    response.set_content(std::string("\x00\xff{\"batch\":", 10) + "[[[", "application/json");
    return;
  }
  // Built after the waits, so a user added while the request was held counts as registered.
  const std::set<std::string> users = userHashes();
  json found = json::array();
  for (const auto& hash : seen.values) found.push_back(users.count(hash) ? 1 : 0);
  response.status = 200;
  response.set_content(json{{"batch", seen.batch}, {"values", found}}.dump(), "application/json");
}

}  // namespace zuvo::services
