#include "query/usage_client.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "core/json_reader.h"
#include "core/text.h"
#include "query/retry_after.h"
#include "record/failures.h"

namespace {

enum UsageField { kFiveHour = 1, kSevenDay, kExtraUsage, kUtilization, kResetsAt, kIsEnabled };

constexpr JsonField kWindowMembers[] = {
    {"utilization", JsonType::Double, kUtilization},
    {"resets_at", JsonType::String, kResetsAt},
};
constexpr JsonField kExtraUsageMembers[] = {
    {"is_enabled", JsonType::Bool, kIsEnabled},
};
constexpr JsonField kUsageMembers[] = {
    {"five_hour", JsonType::Object, kFiveHour, kWindowMembers, "rawWindow"},
    {"seven_day", JsonType::Object, kSevenDay, kWindowMembers, "rawWindow"},
    {"extra_usage", JsonType::Object, kExtraUsage, kExtraUsageMembers, "rawExtraUsage"},
};
constexpr JsonField kUsageDocument = {"", JsonType::Object, 0, kUsageMembers, "rawUsage"};

constexpr long kReceiveBufferBytes = 128 * 1024;

// Go's rule for values a header may carry: no control bytes but tab.
bool validHeaderValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

std::string firstEnv(const char* a, const char* b) {
  for (const char* name : {a, b}) {
    if (const char* v = std::getenv(name); v && *v) return v;
  }
  return "";
}

struct UrlParts {
  std::string scheme, host, port;
};

std::optional<UrlParts> splitURL(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  auto get = [&](CURLUPart part, unsigned flags, std::string& out) {
    char* value = nullptr;
    if (curl_url_get(u.get(), part, &value, flags) != CURLUE_OK) return false;
    out = value;
    curl_free(value);
    return true;
  };
  if (!get(CURLUPART_SCHEME, 0, parts.scheme) || !get(CURLUPART_HOST, 0, parts.host)) {
    return std::nullopt;
  }
  get(CURLUPART_PORT, CURLU_DEFAULT_PORT, parts.port);
  for (std::string* s : {&parts.scheme, &parts.host}) {
    std::transform(s->begin(), s->end(), s->begin(), asciiLower);
  }
  return parts;
}

// The address as failure texts show it: a password in it is masked.
std::string displayURL(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
  char* password = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PASSWORD, &password, 0) != CURLUE_OK) return url;
  curl_free(password);
  char* masked = nullptr;
  if (curl_url_set(u.get(), CURLUPART_PASSWORD, "***", 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_URL, &masked, 0) != CURLUE_OK) {
    return "";
  }
  std::string out = masked;
  curl_free(masked);
  return out;
}

Failure exchangeFailure(const std::string& url, std::string_view cause) {
  return exchangeFailed(displayURL(url), cause);
}

// What one request/response hop collects.
struct Hop {
  CURL* curl = nullptr;
  std::string body;  // reserved once, then only appended to within that room
  bool sized = false;
  bool encoded = false;  // a Content-Length then counts the compressed bytes
  bool truncated = false;
  bool headersDone = false;
  std::optional<std::string> retryAfter;
};

// The room the whole body needs: its declared length when that is what
// arrives, the bound otherwise (untouched pages of it cost nothing).
std::size_t bodyRoom(const Hop& hop) {
  curl_off_t length = -1;
  if (!hop.encoded &&
      curl_easy_getinfo(hop.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    return std::min(static_cast<std::size_t>(length), kMaxBodyBytes);
  }
  return kMaxBodyBytes;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* userdata) {
  Hop& hop = *static_cast<Hop*>(userdata);
  std::size_t n = size * count;
  if (!hop.sized) {
    hop.body.reserve(bodyRoom(hop));
    hop.sized = true;
  }
  std::size_t room = kMaxBodyBytes - hop.body.size();
  if (n > room) {
    // The rest is not read: stopping the transfer here bounds memory and time.
    hop.body.append(data, room);
    hop.truncated = true;
    return 0;
  }
  if (n > hop.body.capacity() - hop.body.size()) {
    hop.body.reserve(kMaxBodyBytes);  // more than was declared: once, to the bound
  }
  hop.body.append(data, n);
  return n;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userdata) {
  Hop& hop = *static_cast<Hop*>(userdata);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after an interim 1xx one): start afresh.
    hop.headersDone = false;
    hop.encoded = false;
    hop.retryAfter.reset();
  } else if (line == "\r\n" || line == "\n") {
    hop.headersDone = true;
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view name = line.substr(0, colon);
    if (equalFoldASCII(name, "Content-Encoding")) hop.encoded = true;
    if (equalFoldASCII(name, "Retry-After") && !hop.retryAfter) {
      std::string_view value = line.substr(colon + 1);
      std::size_t b = value.find_first_not_of(" \t");
      std::size_t e = value.find_last_not_of(" \t\r\n");
      hop.retryAfter = b == std::string_view::npos ? "" : std::string(value.substr(b, e - b + 1));
    }
  }
  return size * count;
}

std::string usageURL() {
#ifdef ZENTOR_USAGE_TESTING
  if (const char* url = std::getenv("ZENTOR_USAGE_TEST_ENDPOINT"); url && *url) return url;
#endif
  return std::string(kUsageURL);
}

void configureTrust(CURL* curl) {
#ifdef ZENTOR_USAGE_TESTING
  if (const char* file = std::getenv("ZENTOR_USAGE_TEST_CA_FILE"); file && *file) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, file);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    return;
  }
#endif
#if LIBCURL_VERSION_NUM >= 0x075400
  // A hashed certificate directory is looked up per issuer; the bundle file
  // would be parsed whole on every run, which costs more than the request.
  char* capath = nullptr;
  struct stat st;
  if (curl_easy_getinfo(curl, CURLINFO_CAPATH, &capath) == CURLE_OK && capath != nullptr &&
      stat(capath, &st) == 0 && S_ISDIR(st.st_mode)) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  }
#endif
}

void configureProxy(CURL* curl, const UrlParts& target) {
  std::string proxy = target.scheme == "https" ? firstEnv("HTTPS_PROXY", "https_proxy") : "";
  // An empty proxy also stops libcurl from consulting any variable itself.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  std::string noProxy = firstEnv("NO_PROXY", "no_proxy");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
}

std::string causeText(CURLcode code, const char* errbuf) {
  std::string cause = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code);
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
  return lowerFirst(cause);
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What stays the same for every hop of the exchange.
void configureHandle(CURL* curl, Hop& hop, char* errbuf) {
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // followed by hand, for the token's sake
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Fewer, larger reads: a large answer then takes a handful of system
  // calls rather than one per 16 KiB, and a small one touches no more pages.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#endif
  configureTrust(curl);
}

// libcurl's process-wide state, for the length of the one exchange.
struct CurlGlobal {
  bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  CurlGlobal() = default;
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  ~CurlGlobal() {
    if (ready) curl_global_cleanup();
  }
};

using Clock = std::chrono::steady_clock;

}  // namespace

bool mayCarryAuthorization(const std::string& initialURL, const std::string& targetURL) {
  std::optional<UrlParts> from = splitURL(initialURL), to = splitURL(targetURL);
  if (!from || !to || to->scheme != "https") return false;
  if (from->port != to->port) return false;
  if (to->host == from->host) return true;
  return to->host.size() > from->host.size() &&
         to->host.compare(to->host.size() - from->host.size(), std::string::npos, from->host) ==
             0 &&
         to->host[to->host.size() - from->host.size() - 1] == '.';
}

namespace {

template <typename Read>
Result<RawUsage> readUsage(Read&& read) {
  RawUsage u;
  std::optional<Failure> failure = read([&](const JsonEvent& e) {
    if (e.path.empty()) return;
    if (e.path[0] == kExtraUsage) {
      if (e.path.size() == 1) {
        if (e.kind == JsonEventKind::Null) u.ExtraUsage.reset();
        if (e.kind == JsonEventKind::ObjectBegin && !u.ExtraUsage) u.ExtraUsage.emplace();
      } else if (e.kind == JsonEventKind::Bool && u.ExtraUsage) {
        u.ExtraUsage->IsEnabled = e.boolean;
      }
      return;
    }
    std::optional<RawWindow>& window = e.path[0] == kFiveHour ? u.FiveHour : u.SevenDay;
    if (e.path.size() == 1) {
      if (e.kind == JsonEventKind::Null) window.reset();
      if (e.kind == JsonEventKind::ObjectBegin && !window) window.emplace();
      return;
    }
    if (!window) return;
    if (e.path[1] == kUtilization) {
      if (e.kind == JsonEventKind::Null) window->Utilization.reset();
      if (e.kind == JsonEventKind::Double) window->Utilization = e.number;
    } else if (e.path[1] == kResetsAt && e.kind == JsonEventKind::String) {
      window->ResetsAt = std::string(e.text);
    }
  });
  if (failure) return *failure;
  return u;
}

}  // namespace

Result<RawUsage> parseUsageResponse(std::string_view body) {
  return readUsage([&](const JsonSink& sink) { return readJson(body, kUsageDocument, sink); });
}

Result<RawUsage> parseUsageResponseInPlace(std::span<char> body) {
  return readUsage(
      [&](const JsonSink& sink) { return readJsonInPlace(body, kUsageDocument, sink); });
}

namespace {

FetchResult failed(Failure failure) { return {std::nullopt, 0, std::move(failure)}; }

// When the exchange must be over: `timeout` from now (a century at most),
// or never for a timeout of zero or less.
std::optional<Clock::time_point> deadlineAfter(std::chrono::nanoseconds timeout) {
  if (timeout.count() <= 0) return std::nullopt;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::min(
                            timeout, std::chrono::nanoseconds(std::chrono::hours(24 * 365 * 100))));
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The request's headers, the token among them only while the hop may carry it.
HeaderList requestHeaders(const std::string& authorization, bool carryAuthorization) {
  curl_slist* headers = nullptr;
  if (carryAuthorization) headers = curl_slist_append(headers, authorization.c_str());
  headers = curl_slist_append(headers, "Tessivane-Beta: oauth-2025-04-20");
  headers = curl_slist_append(headers, "Tessivane-Version: 2023-06-01");
  headers = curl_slist_append(headers, "Accept:");  // libcurl's own default; we send none
  return HeaderList(headers, curl_slist_free_all);
}

// The parts of a hop's address, when it is one we may ask.
Result<UrlParts> hopTarget(const std::string& url, const std::string& initialURL) {
  std::optional<UrlParts> target = splitURL(url);
  if (!target) return exchangeFailure(initialURL, "invalid URL");
  if (target->scheme != "https" && target->scheme != "http") {
    return exchangeFailure(initialURL, "unsupported protocol scheme " + quote(target->scheme));
  }
  return *target;
}

// The handle, the answer's hop and the error text every hop shares.
struct Exchange {
  CURL* curl = nullptr;
  Hop hop;
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::optional<Clock::time_point> deadline;
  std::string initialURL;
};

// One request and its response, into the exchange's hop; the response's status.
Result<long> performHop(Exchange& x, const std::string& url, const UrlParts& target,
                        const HeaderList& headers) {
  x.hop = Hop{};
  x.hop.curl = x.curl;
  x.errbuf[0] = '\0';
  curl_easy_setopt(x.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(x.curl, CURLOPT_HTTPHEADER, headers.get());
  configureProxy(x.curl, target);
  if (x.deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*x.deadline - Clock::now()).count();
    if (left <= 0) return exchangeFailure(x.initialURL, kTimeoutBeforeRequest);
    curl_easy_setopt(x.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  }
  CURLcode code = curl_easy_perform(x.curl);
  long status = 0;
  curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && x.hop.truncated)) {
    if (status != 0 && x.hop.headersDone) return bodyUnreadable(causeText(code, x.errbuf));
    return exchangeFailure(x.initialURL, causeText(code, x.errbuf));
  }
  return status;
}

// Where a redirect sends the next hop; none when the response is no redirect.
std::optional<std::string> redirectTarget(CURL* curl, long status) {
  char* location = nullptr;
  if (!isRedirect(status) ||
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
      location == nullptr) {
    return std::nullopt;
  }
  return std::string(location);
}

// Hop after hop until an answer that is no redirect: its status, its body
// in the exchange's hop. A failure at any hop names the address the program
// asked for; the cause (host and port it could not reach) tells where it broke.
Result<long> followHops(Exchange& x, const std::string& token) {
  const std::string authorization = "Authorization: Bearer " + token;
  std::string url = x.initialURL;
  bool carryAuthorization = true;
  for (int redirects = 0;; ++redirects) {
    Result<UrlParts> target = hopTarget(url, x.initialURL);
    if (const Failure* f = failureOf(target)) return *f;
    const HeaderList headers = requestHeaders(authorization, carryAuthorization);
    Result<long> status = performHop(x, url, valueOf(target), headers);
    if (failureOf(status) != nullptr) return status;
    std::optional<std::string> next = redirectTarget(x.curl, valueOf(status));
    if (!next) return status;
    if (redirects == kMaxRedirects) {
      // The one failure that names where it stopped: the hop it refused.
      return exchangeFailure(*next, "stopped after 10 redirects");
    }
    carryAuthorization = carryAuthorization && mayCarryAuthorization(x.initialURL, *next);
    url = std::move(*next);
  }
}

// What the final response says.
FetchResult resultOf(long status, Hop& hop) {
  switch (status) {
    case 401:
      return failed(unauthorized());
    case 429:
      return {std::nullopt, parseRetryAfter(hop.retryAfter.value_or("")), rateLimited()};
    case 200: {
      Result<RawUsage> answer = parseUsageResponseInPlace(hop.body);
      if (const Failure* f = failureOf(answer)) return failed(answerUnparsable(*f));
      return {valueOf(answer), 0, std::nullopt};
    }
    default:
      return failed(unexpectedStatus(status));
  }
}

}  // namespace

FetchResult fetchUsage(const std::string& token, std::chrono::nanoseconds timeout) {
  Exchange x;
  x.initialURL = usageURL();
  if (!validHeaderValue(token)) {
    return failed(
        exchangeFailure(x.initialURL, "invalid header field value for \"Authorization\""));
  }
  // Global set-up (the TLS library, its configuration file) only now that a
  // request will be sent; it outlives the handle below.
  const CurlGlobal global;
  if (!global.ready) return failed(clientUnavailable());
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return failed(clientUnavailable());
  x.curl = handle.get();
  x.deadline = deadlineAfter(timeout);
  configureHandle(x.curl, x.hop, x.errbuf);
  Result<long> status = followHops(x, token);
  if (const Failure* f = failureOf(status)) return failed(*f);
  return resultOf(valueOf(status), x.hop);
}
