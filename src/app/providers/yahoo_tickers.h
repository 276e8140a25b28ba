#pragma once

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/platform/yahoo_client.h"

namespace spdlog {
class logger;
}

namespace tallyvane {

// Creates the market-data cache folder (with its parents) and points the client at it.
// Throws std::runtime_error when the folder cannot be made; passes on the client's own errors.
void point_client_at_market_data_cache(YahooClient& client, const QString& folder);

// Points the client at the cache folder unless it already has one. Idempotent, so two threads
// running it at once is harmless.
void configure_cache_location_once(YahooClient& client, const QString& folder);

// A per-symbol handle; throws when the client gives none.
std::unique_ptr<YahooTicker> open_yahoo_ticker(YahooClient& client, const QString& symbol);

// Handles a batch fetched ahead, by symbol, until cleared; safe from any thread.
class PrefetchedTickers {
 public:
  // `cache_folder`: the market-data cache folder a client without one is pointed at first.
  explicit PrefetchedTickers(QString cache_folder);

  // Asks `client` for all of `wanted` at once and keeps each handle that came back. A fault is only
  // logged (at debug level, as `what`): each lookup meets the same trouble on its own and reports it.
  void fetch(YahooClient& client, const std::vector<YahooPrefetch>& wanted, spdlog::logger& log, const char* what);
  // The symbol's handle from the batch, else a new one of `client`; its cache folder is set first.
  std::unique_ptr<YahooTicker> open(YahooClient& client, const QString& symbol);
  void clear();

 private:
  const QString cache_folder_;
  std::mutex mutex_;
  std::map<QString, std::shared_ptr<YahooTicker>> tickers_;
};

}  // namespace tallyvane
