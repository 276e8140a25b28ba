#pragma once

#include "app/platform/http_client.h"
#include "app/platform/yahoo_client.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tallyvane {

// Environment variable that sends every Yahoo request (data and session) to one base URL.
inline constexpr const char* YAHOO_BASE_URL_ENV_VAR = "TALLYVANE_YAHOO_BASE_URL";

// Name of the session file kept in the client's cache folder.
inline constexpr const char* YAHOO_SESSION_FILENAME = "yahoo_session.json";

// What went wrong with one Yahoo request.
enum class YahooFailure {
  Timeout,          // no reply within the time-out
  Connection,       // host unreachable, connection refused or dropped
  Tls,              // certificate or TLS handshake failure
  Transport,        // other transport failure
  NotFound,         // unknown or delisted symbol (404 / "Not Found")
  Unauthorized,     // cookie or crumb rejected (401, 403 / "Unauthorized")
  RateLimited,      // 429
  BadRequest,       // 400, 422 / "Bad Request"
  ServerError,      // 5xx
  UnexpectedStatus, // any other non-2xx status
  HtmlPage,         // an HTML page (consent, outage) where data was expected
  MalformedReply,   // not JSON, or JSON without the expected shape
  ServiceError,     // a JSON error envelope with any other code
  InvalidRequest,   // the request could not be formed (bad symbol, bad base URL)
};

// Short description of a failure for messages ("rate limited", "symbol not found", ...).
const char* describe_yahoo_failure(YahooFailure failure);

// Kind of body a reply carried, judged from its content type and first character.
enum class YahooBodyKind { Empty, Json, Html, Text };

// Everything the classification looks at. No message text is ever consulted.
struct YahooReplyFacts {
  std::optional<HttpTransportFailure> transport;  // set when no reply arrived
  long status = 0;
  YahooBodyKind body_kind = YahooBodyKind::Empty;
  bool json_parsed = false;        // the body parsed as a JSON object
  std::string envelope_error_code; // Yahoo's "error.code", empty when none
};

// The one place that decides whether a reply failed, and how.
std::optional<YahooFailure> classify_yahoo_reply(const YahooReplyFacts& facts);

// A YahooError that also carries its classification and HTTP status (0 without a reply).
class YahooHttpError : public YahooError {
 public:
  YahooHttpError(YahooFailure failure, long status, const std::string& message)
      : YahooError(message), failure_(failure), status_(status) {}
  YahooFailure failure() const { return failure_; }
  long status() const { return status_; }

 private:
  YahooFailure failure_;
  long status_;
};

// A current desktop browser's identification; Yahoo turns away clients that look like scripts.
inline constexpr const char* YAHOO_BROWSER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

struct YahooHttpClientOptions {
  std::string base_url;  // empty: Yahoo's own hosts
  std::string user_agent = YAHOO_BROWSER_USER_AGENT;
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds total_timeout{20000};

  // Defaults, with base_url taken from TALLYVANE_YAHOO_BASE_URL when set.
  static YahooHttpClientOptions from_environment();
};

// The market-data client over HTTP: chart for quick quotes and history, quoteSummary and v7 quote
// for information and fund data. Yahoo's cookie-and-crumb session is kept per client, shared with
// later clients of the process and stored in the cache folder. The cache folder is process-wide:
// setting it on one client sets it for all. Safe to use from several threads (requests are
// serialised per client).
class YahooHttpClient : public YahooClient {
 public:
  explicit YahooHttpClient(YahooHttpClientOptions options = YahooHttpClientOptions::from_environment());
  ~YahooHttpClient() override;

  void set_cache_location(const QString& folder) override;
  std::unique_ptr<YahooTicker> ticker(const QString& symbol) override;

  // Tests only: forget the process-wide cache folder and the shared sessions.
  static void reset_shared_state_for_tests();

  class Session;

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace tallyvane
