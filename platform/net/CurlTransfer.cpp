/*
 * Builds one checked libcurl easy handle from a request and gathers its response. make() refuses a
 * bad URL, header or oversized body before any handle exists, then points libcurl's callbacks at
 * the new object. While the owner drives the handle, onWrite and onHeader collect the answer, and
 * these two and onProgress move the idle clock that idleExpired() reads. The owner ends with
 * finish() for libcurl's result or timedOut() for an idle one, and must take the handle out of its
 * multi handle before destroying the object.
 */
#include "platform/net/CurlTransfer.h"

#include "platform/net/UserAgent.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

namespace zuvo::platform {

namespace {

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool isHttps(const std::string& url) { return lower(url.substr(0, 8)) == "https://"; }

// The length 3 is given so that the NUL is part of the set; without it the string would end after
// "\r\n".
bool hasLineBreakOrNul(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

bool validHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // RFC 9110 token characters.
    if (!(std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string::npos))
      return false;
  }
  return true;
}

HttpResponse refuse(HttpError error, std::string text) {
  HttpResponse r;
  r.error = error;
  r.errorText = std::move(text);
  return r;
}

// Scheme and host of the URL, checked with libcurl's own parser so both agree on what it means.
HttpResponse checkUrl(const std::string& url) {
  // Checked first because the URL goes on as a C string, which would end at an embedded NUL.
  if (hasLineBreakOrNul(url)) return refuse(HttpError::InvalidUrl, "URL holds a line break");
  CURLU* u = curl_url();
  if (!u) return refuse(HttpError::Transport, "out of memory");
  HttpResponse result;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    result = refuse(HttpError::InvalidUrl, "not a URL: " + url);
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    const std::string s = scheme ? lower(scheme) : "";
    if (s != "http" && s != "https") {
      result = refuse(HttpError::UnsupportedScheme, "scheme not allowed: " + s);
    } else if (!host || !*host) {
      result = refuse(HttpError::InvalidUrl, "URL without a host");
    }
    // Both strings were allocated by libcurl and are freed with its own function, which accepts
    // null.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return result;
}

// Maps libcurl's codes to the coarser HttpError. A redirect to a protocol outside the allowed list
// ends as UnsupportedScheme; codes without a case of their own, such as too many redirects, become
// Transport.
HttpError errorOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::UnsupportedScheme;
    case CURLE_URL_MALFORMAT: return HttpError::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpError::ResolveFailed;
    case CURLE_COULDNT_CONNECT: return HttpError::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT: return HttpError::TimedOut;
    case CURLE_FILESIZE_EXCEEDED: return HttpError::ResponseTooLarge;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpError::TlsFailed;
    default: return HttpError::Transport;
  }
}

}  // namespace

const char* httpMethodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
  }
  return "GET";
}

const char* httpErrorName(HttpError error) {
  switch (error) {
    case HttpError::None: return "None";
    case HttpError::InvalidUrl: return "InvalidUrl";
    case HttpError::UnsupportedScheme: return "UnsupportedScheme";
    case HttpError::InvalidRequest: return "InvalidRequest";
    case HttpError::ResolveFailed: return "ResolveFailed";
    case HttpError::ConnectFailed: return "ConnectFailed";
    case HttpError::TlsFailed: return "TlsFailed";
    case HttpError::TimedOut: return "TimedOut";
    case HttpError::ResponseTooLarge: return "ResponseTooLarge";
    case HttpError::RedirectRefused: return "RedirectRefused";
    case HttpError::Transport: return "Transport";
  }
  return "?";
}

// Names are compared without regard to case and the first match wins. An absent header and one
// with an empty value both give an empty string.
std::string HttpResponse::header(const std::string& name) const {
  const std::string want = lower(name);
  for (const auto& [k, v] : headers)
    if (lower(k) == want) return v;
  return {};
}

void ensureCurlGlobalInit() {
  // Clients may be created on several threads at once; call_once lets one of them initialise
  // libcurl while the others wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unique_ptr<CurlTransfer> CurlTransfer::make(const HttpRequest& request, const HttpOptions& options,
                                                 HttpResponse& refusal) {
  refusal = checkUrl(request.url);
  if (!refusal.hasResponse()) return nullptr;
  bool hasUserAgent = false;
  for (const auto& [name, value] : request.headers) {
    if (!validHeaderName(name) || hasLineBreakOrNul(value)) {
      refusal = refuse(HttpError::InvalidRequest, "bad header field: " + name);
      return nullptr;
    }
    // A User-Agent given by the request, in any case, keeps the default one from being set below.
    hasUserAgent = hasUserAgent || lower(name) == "user-agent";
  }
  if (request.body.size() > options.maxRequestBytes) {
    refusal = refuse(HttpError::InvalidRequest, "request body over the cap");
    return nullptr;
  }

  ensureCurlGlobalInit();
  std::unique_ptr<CurlTransfer> t(new CurlTransfer());
  t->easy_ = curl_easy_init();
  if (!t->easy_) {
    refusal = refuse(HttpError::Transport, "out of memory");
    return nullptr;
  }
  CURL* e = t->easy_;
  // Zero or a negative time-out means 10 seconds.
  const double timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : 10.0;
  t->timeout_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
  t->maxResponseBytes_ = options.maxResponseBytes;
  // libcurl does not copy the data given as POSTFIELDS, so the body needs an owner that lives as
  // long as the handle.
  t->body_ = request.body;

  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // An https request never goes on in the clear: it follows redirects to https only.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, isHttps(request.url) ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  t->followRedirects_ = request.followRedirects;
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
  // libcurl reads 0 as its own default, so the extra millisecond keeps a tiny time-out from
  // turning into a long one: 0.0004 s gives 0 + 1 = 1 ms.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000.0) + 1);
  // Every request has an overall deadline, and a floor on its speed over the time-out.
  const double total = request.totalTimeoutSeconds > 0
                           ? request.totalTimeoutSeconds
                           : std::max(HttpRequest::kDefaultTotalTimeoutSeconds, 2 * timeout);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(total * 1000.0) + 1);
  // Zero or less sets no speed floor. The period is in whole seconds, rounded up and at least 1: a
  // time-out of 2.5 s gives 3.
  if (request.lowSpeedBytesPerSecond > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSecond);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(timeout))));
  }
  // This can stop a response whose announced length is over the cap; onWrite counts the bytes that
  // really arrive, as a length is not always announced.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxResponseBytes));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer_);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  // libcurl calls the progress function only when progress is switched on, and the option's
  // default is off.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  const std::string agent = options.userAgent.empty() ? defaultUserAgent() : options.userAgent;
  if (!hasUserAgent) curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());  // libcurl copies it

  switch (request.method) {
    case HttpMethod::Get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
    case HttpMethod::Post:
    case HttpMethod::Put:
      // Changes only the method word; the body still goes out through the POST options that
      // follow.
      if (request.method == HttpMethod::Put) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // The explicit size lets a body hold NUL bytes; otherwise libcurl would measure it as a C
      // string.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body_.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body_.data());
      break;
  }

  // No "Expect: 100-continue" round trip before a body.
  t->headerList_ = curl_slist_append(t->headerList_, "Expect:");
  for (const auto& [name, value] : request.headers) {
    // In libcurl's list "Name:" removes a header, while "Name;" sends it with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->headerList_ = curl_slist_append(t->headerList_, line.c_str());
  }
  // The list is not copied either, so it stays in the object until the destructor.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList_);
  // Starts the idle clock. Without this, lastActivity_ would still be the clock's epoch and the
  // first idleExpired() could already be true.
  t->markActivity();
  return t;
}

CurlTransfer::~CurlTransfer() {
  // The handle goes first, because it still refers to the header list.
  if (easy_) curl_easy_cleanup(easy_);
  if (headerList_) curl_slist_free_all(headerList_);
}

bool CurlTransfer::idleExpired(SteadyTime now) const { return now - lastActivity_ > timeout_; }

std::size_t CurlTransfer::onWrite(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::size_t n = size * count;
  t->markActivity();
  // With a cap of 1000 and 900 bytes held, a block of 200 is refused whole. The flag lets finish()
  // report ResponseTooLarge, since libcurl itself sees only a write error.
  if (t->response_.body.size() + n > t->maxResponseBytes_) {
    t->tooLarge_ = true;
    return 0;  // ends the transfer with a write error
  }
  t->response_.body.append(data, n);
  return n;
}

// libcurl passes one header line at a time. The full count, line end included, must be returned,
// or libcurl fails the transfer.
std::size_t CurlTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::size_t n = size * count;
  t->markActivity();
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    t->response_.headers.clear();  // a new response (after a redirect or an interim answer)
  } else if (auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
    std::string value = line.substr(colon + 1);
    // Leading blanks are dropped: "Name:  x" is stored as "x", and a value of blanks only as an
    // empty string.
    const auto first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? "" : value.substr(first);
    t->response_.headers.emplace_back(line.substr(0, colon), value);
  }
  return n;
}

int CurlTransfer::onProgress(void* self, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
  auto* t = static_cast<CurlTransfer*>(self);
  // libcurl also calls this while nothing moves, so only a changed byte count counts as activity.
  if (dlNow != t->lastDown_ || ulNow != t->lastUp_) {
    t->lastDown_ = dlNow;
    t->lastUp_ = ulNow;
    t->markActivity();
  }
  // Any other value than CURL_PROGRESSFUNC_CONTINUE or zero would abort the transfer.
  return 0;
}

// Moves the collected response out, so it is called once per transfer. CURLE_OK means an HTTP
// exchange took place: a 404 comes back with HttpError::None and its status.
HttpResponse CurlTransfer::finish(CURLcode code) {
  HttpResponse r = std::move(response_);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    char* location = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
    // libcurl gives a redirect URL when it was told not to follow one. A 304 without a location
    // therefore passes as an ordinary response. The string belongs to the handle and is not freed
    // here.
    if (!followRedirects_ && status >= 300 && status < 400 && location) {
      HttpResponse refused;
      refused.error = HttpError::RedirectRefused;
      refused.errorText = "redirect with status " + std::to_string(status) + " not followed";
      return refused;
    }
    r.error = HttpError::None;
    return r;
  }
  // A failed transfer may have left a status, headers or part of a body; none of it is passed on.
  r.status = 0;
  r.body.clear();
  r.headers.clear();
  r.error = tooLarge_ ? HttpError::ResponseTooLarge : errorOf(code);
  // The buffer holds the detailed message when libcurl wrote one; otherwise the general text for
  // the code is used.
  r.errorText = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
  return r;
}

HttpResponse CurlTransfer::timedOut() {
  HttpResponse r;
  r.error = HttpError::TimedOut;
  r.errorText = "no progress within the time-out";
  return r;
}

}  // namespace zuvo::platform
