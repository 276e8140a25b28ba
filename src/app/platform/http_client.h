#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tallyvane {

// Why a request got no HTTP reply at all.
enum class HttpTransportFailure {
  Connect,  // host not found, connection refused or reset
  Timeout,  // connect or total time-out
  Tls,      // certificate or handshake failure
  Other,    // anything else libcurl reports
};

// Raised only when no HTTP reply arrived; any status code, 4xx and 5xx included, is a reply.
class HttpTransportError : public std::runtime_error {
 public:
  HttpTransportError(HttpTransportFailure failure, const std::string& message)
      : std::runtime_error(message), failure_(failure) {}
  HttpTransportFailure failure() const { return failure_; }

 private:
  HttpTransportFailure failure_;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;       // of the final reply after redirects, names as sent
  std::string body;          // decoded (gzip/deflate already undone)
  std::string content_type;  // empty when the reply named none
  std::string effective_url;

  // First header with this name (case-insensitive), or absent.
  std::optional<std::string> header(const std::string& name) const;
};

// Less time than this left before a deadline counts as none: a transfer started with a few
// milliseconds to go can only time out, yet it may still reach the server first.
inline constexpr std::chrono::milliseconds HTTP_MIN_TIME_LEFT{50};

// An end time shared by the clients that serve one load: no request starts after it, and one that
// starts before it may run only until it. Unset, it limits nothing. Safe to set from any thread.
class HttpDeadline {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  void set(std::optional<TimePoint> when);
  // Time left, absent when unset; zero once passed.
  std::optional<std::chrono::milliseconds> remaining() const;

 private:
  std::atomic<std::int64_t> ticks_{0};  // steady-clock ticks of the end time; 0 while unset
};

struct HttpClientOptions {
  std::string user_agent = "Tallyvane";
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds total_timeout{30000};
  bool follow_redirects = true;
  // Turns on the in-memory cookie engine: Set-Cookie replies are kept and sent back.
  bool enable_cookies = false;
  // A reply body beyond this size stops the transfer with HttpTransportFailure::Other.
  std::size_t max_body_bytes = 64u * 1024u * 1024u;
  // Once it has passed (or less than HTTP_MIN_TIME_LEFT is left), requests fail at once with
  // HttpTransportFailure::Timeout.
  std::shared_ptr<HttpDeadline> deadline = nullptr;
  // Asked before a request starts and while it runs (at least about once a second): true stops it
  // with HttpTransportFailure::Other, "the request was cancelled". Called on the sending thread.
  std::function<bool()> cancelled = nullptr;
};

// Process-wide: once called, every running transfer of every client stops as if cancelled and no
// new one starts. For a quitting application, whose worker threads must not wait on the network.
void stop_all_http_transfers();
// Lets transfers run again (tests).
void resume_http_transfers();
bool http_transfers_stopped();

// A blocking HTTP(S) client on one reused libcurl handle (keep-alive between requests).
// TLS peers are always verified; proxies come from the usual environment variables.
// Not safe for use from two threads at once: give each thread its own client or lock around it.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse get(const std::string& url, const HttpHeaders& headers = {});
  HttpResponse post(const std::string& url, const std::string& body, const HttpHeaders& headers = {});

  const HttpClientOptions& options() const { return options_; }

  // Cookie engine (needs enable_cookies). Lines are in the Netscape cookie-file format.
  std::vector<std::string> cookies() const;
  void add_cookie(const std::string& netscape_line);
  void clear_cookies();

 private:
  HttpResponse perform(const std::string& method, const std::string& url, const std::string* body,
                       const HttpHeaders& headers);

  HttpClientOptions options_;
  void* handle_ = nullptr;  // CURL*
};

// One GET of a batch.
struct HttpRequest {
  std::string url;
  HttpHeaders headers;
  // This request's reply limit, instead of the client's max_body_bytes.
  std::optional<std::size_t> max_body_bytes = std::nullopt;
  // Runs on the calling thread the moment this request has its outcome, before get_all returns:
  // the replies of one batch arrive at different times.
  std::function<void()> on_done = nullptr;
};

// What one request of a batch gave: a reply, or the reason none arrived.
struct HttpOutcome {
  std::optional<HttpResponse> response;
  std::optional<HttpTransportError> error;  // set exactly when response is not
};

// Many GETs at once on one libcurl multi handle: HTTP/2 multiplexing where the server offers it,
// at most `max_per_host` transfers to one host at a time (the rest wait their turn, without their
// time-outs running), connections kept for the next batch. Same options, verification and limits
// as HttpClient. No cookie engine: callers send the Cookie header they mean to send.
// Not safe for use from two threads at once.
class HttpMultiClient {
 public:
  explicit HttpMultiClient(HttpClientOptions options = {}, int max_per_host = 6);
  ~HttpMultiClient();
  HttpMultiClient(const HttpMultiClient&) = delete;
  HttpMultiClient& operator=(const HttpMultiClient&) = delete;

  // One outcome per request, in the order given. Never throws for a failed request.
  std::vector<HttpOutcome> get_all(const std::vector<HttpRequest>& requests);

  int max_per_host() const { return max_per_host_; }

 private:
  HttpClientOptions options_;
  int max_per_host_;
  void* multi_ = nullptr;  // CURLM*
};

// One Netscape cookie line, parsed: enough to judge whether a stored cookie is still usable.
struct CookieLine {
  std::string domain;
  std::string name;
  std::string value;
  long long expires = 0;  // Unix seconds; 0 for a session cookie
};
std::optional<CookieLine> parse_cookie_line(const std::string& netscape_line);

// Text of a header value safe for a log line: values of credential-like headers are replaced.
std::string redact_header_for_log(const std::string& name, const std::string& value);

}  // namespace tallyvane
