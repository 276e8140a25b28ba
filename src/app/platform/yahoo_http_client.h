#pragma once

#include "app/platform/http_client.h"
#include "app/platform/yahoo_client.h"
#include "app/platform/yahoo_handshake.h"
#include "app/platform/yahoo_reply.h"
#include "app/platform/yahoo_response_cache.h"

#include <QString>
#include <chrono>
#include <memory>
#include <string>

#include "app/utils/clock.h"

namespace tallyvane {

// Environment variable that sends every Yahoo request (data and handshake) to one base URL.
inline constexpr const char* YAHOO_BASE_URL_ENV_VAR = "TALLYVANE_YAHOO_BASE_URL";

// A current desktop browser's identification; Yahoo turns away clients that look like scripts.
inline constexpr const char* YAHOO_BROWSER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

struct YahooHttpClientOptions {
  std::string base_url;  // empty: Yahoo's own hosts
  std::string user_agent = YAHOO_BROWSER_USER_AGENT;
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds total_timeout{20000};
  // Shared with other clients of the same context; a client without one keeps a pool of its own.
  std::shared_ptr<YahooHandshakePool> handshakes;
  // Drives the handshake back-off and the cache's lifetimes; the system clock when unset.
  std::shared_ptr<const Clock> clock;
  // Shared by the clients of one context; without one nothing is kept between reads (requests
  // in flight are still shared within the client).
  std::shared_ptr<YahooResponseCache> cache;
  // Transfers to one host at a time when a batch asks many things at once.
  int max_connections_per_host = 8;

  // Defaults, with base_url taken from TALLYVANE_YAHOO_BASE_URL when set.
  static YahooHttpClientOptions from_environment();
};

class YahooReader;

// The market-data client over HTTP: chart for quick quotes and history, quoteSummary and v7 quote
// for information and fund data. prefetch() sends a batch's requests concurrently (one v7 quote
// request for many symbols, one chart for a symbol's quick quote and five-day history) and
// refreshes a rejected handshake once per batch. Yahoo's cookie-and-crumb handshake is kept per
// client, shared with the other clients of its handshake pool and stored in the pool's cache
// folder: setting the folder on one client sets it for the pool. Safe to use from several threads
// (requests are serialised per client). Its parts: YahooReader (reads through the response cache),
// YahooBatchRunner (a batch's requests and the handshake retry), YahooHandshake, and YahooEndpoint
// with the reads' URLs (yahoo_requests.h).
class YahooHttpClient : public YahooClient {
 public:
  explicit YahooHttpClient(YahooHttpClientOptions options = YahooHttpClientOptions::from_environment());
  ~YahooHttpClient() override;

  void set_cache_location(const QString& folder) override;
  bool has_cache_location() const override;
  std::unique_ptr<YahooTicker> ticker(const QString& symbol) override;
  std::vector<std::unique_ptr<YahooTicker>> prefetch(const std::vector<YahooPrefetch>& wanted) override;
  void set_bypass_quote_cache(bool bypass) override;
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;

 private:
  std::shared_ptr<YahooReader> reader_;
};

}  // namespace tallyvane
