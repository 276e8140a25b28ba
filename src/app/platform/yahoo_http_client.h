#pragma once

#include "app/platform/http_client.h"
#include "app/platform/yahoo_client.h"

#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/utils/clock.h"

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
  YahooHttpError(YahooFailure failure, long status, const std::string& message, bool empty_result = false)
      : YahooError(message), failure_(failure), status_(status), empty_result_(empty_result) {}
  YahooFailure failure() const { return failure_; }
  long status() const { return status_; }
  // The reply was well formed but held no result for the symbol.
  bool empty_result() const { return empty_result_; }

 private:
  YahooFailure failure_;
  long status_;
  bool empty_result_ = false;
};

// A current desktop browser's identification; Yahoo turns away clients that look like scripts.
inline constexpr const char* YAHOO_BROWSER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

// What the clients of one application context share: the cache folder and the newest session per
// server, so a new client does not fetch a crumb of its own, and the back-off after a rate-limited
// session request. Safe to use from several threads.
class YahooSessionPool {
 public:
  struct StoredSession {
    std::string crumb;
    std::vector<std::string> cookies;
  };

  QString cache_folder() const;
  void set_cache_folder(const QString& folder);
  std::optional<StoredSession> find(const std::string& origin) const;
  void store(const std::string& origin, StoredSession session);
  // Drops the origin's session only if it is still the one with `crumb`.
  void forget(const std::string& origin, const std::string& crumb);
  void back_off_until(const std::string& origin, qint64 epoch_seconds);
  bool backing_off(const std::string& origin, qint64 now_epoch_seconds) const;

 private:
  mutable std::mutex mutex_;
  QString cache_folder_;
  std::map<std::string, StoredSession> by_origin_;
  std::map<std::string, qint64> backoff_until_;
};

// How long the response cache keeps an answer: quotes, quote information and five-day histories
// for a minute, fund data for an hour; a daily history that ends before today for the life of
// the process.
inline constexpr qint64 YAHOO_QUOTE_CACHE_SECONDS = 60;
inline constexpr qint64 YAHOO_FUND_CACHE_SECONDS = 3600;

// Successful answers of the market-data service, kept in memory for the clients of one context
// (see the lifetimes above; failures are never kept), and the requests in flight, so that two
// callers asking for the same thing at the same moment share one request. Times come from the
// clients' Clock. Safe to use from several threads.
class YahooResponseCache {
 public:
  YahooResponseCache();
  ~YahooResponseCache();
  YahooResponseCache(const YahooResponseCache&) = delete;
  YahooResponseCache& operator=(const YahooResponseCache&) = delete;

  // Forgets every kept answer; requests in flight finish as they are.
  void clear();
  // Answers kept, expired ones included until they are replaced or dropped.
  std::size_t size() const;

  class State;
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

struct YahooHttpClientOptions {
  std::string base_url;  // empty: Yahoo's own hosts
  std::string user_agent = YAHOO_BROWSER_USER_AGENT;
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds total_timeout{20000};
  // Shared with other clients of the same context; a client without one keeps a pool of its own.
  std::shared_ptr<YahooSessionPool> sessions;
  // Drives the session back-off and the cache's lifetimes; the system clock when unset.
  std::shared_ptr<const Clock> clock;
  // Shared by the clients of one context; without one nothing is kept between reads (requests
  // in flight are still shared within the client).
  std::shared_ptr<YahooResponseCache> cache;
  // Transfers to one host at a time when a batch asks many things at once.
  int max_connections_per_host = 8;

  // Defaults, with base_url taken from TALLYVANE_YAHOO_BASE_URL when set.
  static YahooHttpClientOptions from_environment();
};

// The market-data client over HTTP: chart for quick quotes and history, quoteSummary and v7 quote
// for information and fund data. prefetch() sends a batch's requests concurrently (one v7 quote
// request for many symbols, one chart for a symbol's quick quote and five-day history) and
// refreshes a rejected session once per batch. Yahoo's cookie-and-crumb session is kept per client, shared with
// the other clients of its session pool and stored in the pool's cache folder: setting the folder
// on one client sets it for the pool. Safe to use from several threads (requests are serialised
// per client).
class YahooHttpClient : public YahooClient {
 public:
  explicit YahooHttpClient(YahooHttpClientOptions options = YahooHttpClientOptions::from_environment());
  ~YahooHttpClient() override;

  void set_cache_location(const QString& folder) override;
  bool has_cache_location() const override;
  std::unique_ptr<YahooTicker> ticker(const QString& symbol) override;
  std::vector<std::unique_ptr<YahooTicker>> prefetch(const std::vector<YahooPrefetch>& wanted) override;
  void set_bypass_quote_cache(bool bypass) override;

  class Session;

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace tallyvane
