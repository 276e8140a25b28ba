/*
 * Hands out per-symbol market data handles, from a batch fetched ahead when it holds the symbol
 * and from the client otherwise. Both routes first make sure the client has a cache folder. The
 * map of batch handles is the shared state: once the object is built it is read and changed only
 * under the mutex, which is not held during calls to the client.
 */
#include "app/providers/yahoo_tickers.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>
#include <utility>

#include "app/config/logging.h"
#include "app/providers/market_data_guard.h"

namespace tallyvane {

void point_client_at_market_data_cache(YahooClient& client, const QString& folder) {
  // An existing folder is fine; a file standing in its place is not.
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
    throw std::runtime_error(
        QStringLiteral("Could not create the market data cache folder: %1").arg(folder).toStdString());
  }
  client.set_cache_location(folder);
}

void configure_cache_location_once(YahooClient& client, const QString& folder) {
  if (!client.has_cache_location()) {
    point_client_at_market_data_cache(client, folder);
  }
}

std::unique_ptr<YahooTicker> open_yahoo_ticker(YahooClient& client, const QString& symbol) {
  auto ticker = client.ticker(symbol);
  if (!ticker) {
    throw std::runtime_error(QStringLiteral("No market data handle could be made for %1.").arg(symbol).toStdString());
  }
  return ticker;
}

PrefetchedTickers::PrefetchedTickers(QString cache_folder) : cache_folder_(std::move(cache_folder)) {}

void PrefetchedTickers::fetch(YahooClient& client, const std::vector<YahooPrefetch>& wanted, spdlog::logger& log,
                              const char* what) {
  if (wanted.empty()) {
    return;
  }
  guarded(
      [&] {
        configure_cache_location_once(client, cache_folder_);
        // Fetched before the lock is taken, so lookups on other threads do not wait for the batch.
        std::vector<std::unique_ptr<YahooTicker>> tickers = client.prefetch(wanted);
        std::lock_guard lock(mutex_);
        // Handles match requests by position, and the shorter of the two lists ends the loop. A
        // null handle leaves any earlier entry for that symbol in place.
        for (std::size_t i = 0; i < wanted.size() && i < tickers.size(); ++i) {
          if (tickers[i]) {
            tickers_[wanted[i].symbol] = std::shared_ptr<YahooTicker>(std::move(tickers[i]));
          }
        }
      },
      [&](const MarketDataFault& fault) { log_market_data_fault(log, spdlog::level::debug, what, fault); });
}

std::unique_ptr<YahooTicker> PrefetchedTickers::open(YahooClient& client, const QString& symbol) {
  configure_cache_location_once(client, cache_folder_);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = tickers_.find(symbol); found != tickers_.end()) {
      // The entry stays in the map, so the next open of this symbol is served from it too.
      return lend_ticker(found->second);
    }
  }
  return open_yahoo_ticker(client, symbol);
}

void PrefetchedTickers::clear() {
  std::lock_guard lock(mutex_);
  tickers_.clear();
}

}  // namespace tallyvane
