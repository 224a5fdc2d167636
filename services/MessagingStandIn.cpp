#include "services/MessagingStandIn.h"

#include <openssl/rand.h>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"

namespace zuvo::services {

namespace {

constexpr const char* kTag = "messaging";

std::string digitsOf(const std::string& number) {
  std::string out;
  for (char c : number)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// Numbers match when the digits of one end with the digits of the other, so a missing country code
// does not matter: "+49 1512345" becomes 491512345, which ends with 1512345. A very short number
// therefore matches many. If either side has no digits, the raw texts must be equal.
bool sameNumber(const std::string& a, const std::string& b) {
  const std::string da = digitsOf(a), db = digitsOf(b);
  if (da.empty() || db.empty()) return a == b;
  const auto endsWith = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith(da, db) || endsWith(db, da);
}

nlohmann::json textJson(const MessagingStandIn::Text& t) { return {{"to", t.to}, {"body", t.body}, {"time", t.time}}; }

// One line for the log: control bytes shown as '?'.
std::string printable(const std::string& text) {
  std::string out;
  // The unsigned type matters: as signed char, bytes from 0x80 up would be negative and turn into
  // '?', which would spoil UTF-8 text.
  for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return out;
}

}  // namespace

MessagingStandIn::MessagingStandIn(MessagingStandInOptions options)
    : options_(std::move(options)), runner_([this](httplib::Server& s) { install(s); }) {}

MessagingStandIn::~MessagingStandIn() { stop(); }

bool MessagingStandIn::start(std::string& error) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    clock_ = platform::currentClockPtr();
  }
  return runner_.start(options_.bindAddress, options_.port, error);
}

void MessagingStandIn::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set and announced before the runner stops, so that requests waiting in takePushes come back
    // early instead of sitting out their wait.
    stopping_ = true;
  }
  pushed_.notify_all();
  runner_.stop();
}

void MessagingStandIn::recordText(const std::string& to, const std::string& body) {
  {
    std::lock_guard lock(mutex_);
    // At the limit the oldest text makes room for the new one.
    if (texts_.size() >= kMaxTexts) texts_.erase(texts_.begin());
    // Stamped by the current clock, which may be a manual one, whereas takePushes waits in real
    // time.
    texts_.push_back({to, body, platform::currentClock().now()});
  }
  platform::logInfo(kTag, "SMS to " + printable(to) + ": " + printable(body));
}

std::vector<MessagingStandIn::Text> MessagingStandIn::textsTo(const std::string& number) const {
  std::lock_guard lock(mutex_);
  std::vector<Text> out;
  for (const auto& t : texts_)
    if (sameNumber(t.to, number)) out.push_back(t);
  return out;
}

std::vector<MessagingStandIn::Text> MessagingStandIn::allTexts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

// Turns 32 random bytes into 64 lowercase hex digits, high half first: 0xA7 becomes "a7". An empty
// result means the random source failed, and the register route answers it with 503.
std::string MessagingStandIn::registerDevice() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  std::lock_guard lock(mutex_);
  // Indexing creates the empty queue, and having a queue is what makes a token registered.
  queues_[token];
  return token;
}

bool MessagingStandIn::isRegistered(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return queues_.count(token) > 0;
}

std::function<void(const std::string&, const std::string&)> MessagingStandIn::pushSender() {
  // The returned function captures this object and must not be called after it is gone.
  return [this](const std::string& token, const std::string& payload) {
    std::string hex;
    // Keeps lowercase hex digits and drops the rest, so a token written as "<a1b2 c3d4>" finds the
    // queue a1b2c3d4. Uppercase letters are dropped too, not converted.
    for (char c : token)
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) hex += c;
    queuePush(hex, nlohmann::json::parse(payload, nullptr, false));
  };
}

bool MessagingStandIn::queuePush(const std::string& token, const nlohmann::json& payload) {
  {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(token);
    if (it == queues_.end() || it->second.size() >= kMaxQueuedPayloads) return false;
    it->second.push_back({nextNumber_++, payload});
  }
  pushed_.notify_all();
  platform::logInfo(kTag, "push queued for a device");
  return true;
}

std::vector<nlohmann::json> MessagingStandIn::takePushes(const std::string& token, double seconds,
                                                         std::optional<std::uint64_t> ack, std::uint64_t* last) {
  if (last) *last = 0;
  std::unique_lock lock(mutex_);
  auto it = queues_.find(token);
  if (it == queues_.end()) return {};
  if (ack) {
    auto& queue = it->second;
    while (!queue.empty() && queue.front().number <= *ack) queue.pop_front();
  }
  if (seconds > 0 && !stopping_) {
    const std::shared_ptr<platform::Clock> clock = clock_ ? clock_ : platform::currentClockPtr();
    const double deadline = clock->monotonic() + std::min(seconds, kMaxWaitSeconds);
    ++holding_;
    clock->waitUntil(lock, pushed_, deadline, [&] { return stopping_ || !queues_[token].empty(); });
    --holding_;
  }
  auto& queue = queues_[token];
  std::vector<nlohmann::json> out;
  for (const auto& q : queue) out.push_back(q.payload);
  if (last && !queue.empty()) *last = queue.back().number;
  if (!ack) queue.clear();
  return out;
}

std::size_t MessagingStandIn::heldRequests() const {
  std::lock_guard lock(mutex_);
  return holding_;
}

std::size_t MessagingStandIn::queuedPushes(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = queues_.find(token);
  return it == queues_.end() ? 0 : it->second.size();
}

void MessagingStandIn::install(httplib::Server& server) {
  server.set_payload_max_length(1u << 20);
  server.Post("/sms", [this](const httplib::Request& rq, httplib::Response& rs) {
    const auto body = nlohmann::json::parse(rq.body, nullptr, false);
    const auto to = body.is_object() ? body.find("to") : body.end();
    const auto text = body.is_object() ? body.find("body") : body.end();
    if (!body.is_object() || to == body.end() || text == body.end() || !to->is_array() || !text->is_string() ||
        to->empty() || to->size() > 100) {
      rs.status = 400;
      rs.set_content("not an SMS\n", "text/plain");
      return;
    }
    for (const auto& number : *to) {
      if (!number.is_string()) {
        rs.status = 400;
        return;
      }
    }
    for (const auto& number : *to) recordText(number.get<std::string>(), text->get<std::string>());
    rs.status = 200;
    rs.set_content("{}", "application/json");
  });
  server.Get("/sms", [this](const httplib::Request& rq, httplib::Response& rs) {
    const auto texts = rq.has_param("to") ? textsTo(rq.get_param_value("to")) : allTexts();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& t : texts) out.push_back(textJson(t));
    rs.status = 200;
    rs.set_content(out.dump(), "application/json");
  });
  auto registerRoute = [this](const httplib::Request&, httplib::Response& rs) {
    const std::string token = registerDevice();
    if (token.empty()) {
      rs.status = 503;
      return;
    }
    rs.status = 200;
    rs.set_content(nlohmann::json{{"token", token}}.dump(), "application/json");
  };
  server.Post("/push/register", registerRoute);
  server.Get("/push/register", registerRoute);
  auto takeRoute = [this](const httplib::Request& rq, httplib::Response& rs, bool wait) {
    const std::string token = rq.get_param_value("token");
    if (!isRegistered(token)) {
      rs.status = 404;
      rs.set_content("unknown token\n", "text/plain");
      return;
    }
    double seconds = 0;
    if (wait && rq.has_param("wait")) {
      try {
        seconds = std::stod(rq.get_param_value("wait"));
      } catch (...) {
        seconds = 0;
      }
      if (!(seconds >= 0)) seconds = 0;
    }
    std::optional<std::uint64_t> ack;
    if (wait && rq.has_param("ack")) {
      try {
        ack = std::stoull(rq.get_param_value("ack"));
      } catch (...) {
        ack = 0;
      }
    }
    std::uint64_t last = 0;
    nlohmann::json out = nlohmann::json::array();
    for (auto& p : takePushes(token, seconds, ack, &last)) out.push_back(std::move(p));
    rs.set_header("X-Push-Last", std::to_string(last));
    rs.status = 200;
    rs.set_content(out.dump(), "application/json");
  };
  server.Get("/push/next", [takeRoute](const httplib::Request& rq, httplib::Response& rs) { takeRoute(rq, rs, true); });
  server.Get("/push/pending",
             [takeRoute](const httplib::Request& rq, httplib::Response& rs) { takeRoute(rq, rs, false); });
  server.Post("/push/send", [this](const httplib::Request& rq, httplib::Response& rs) {
    const auto body = nlohmann::json::parse(rq.body, nullptr, false);
    if (!body.is_object() || !body.contains("token") || !body["token"].is_string() || !body.contains("payload") ||
        !body["payload"].is_object()) {
      rs.status = 400;
      return;
    }
    rs.status = queuePush(body["token"].get<std::string>(), body["payload"]) ? 200 : 404;
  });
}

}  // namespace zuvo::services
