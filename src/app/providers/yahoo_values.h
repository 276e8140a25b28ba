#pragma once

#include <QString>
#include <exception>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/domain/market_records.h"
#include "app/platform/yahoo_client.h"

namespace spdlog {
class logger;
}

namespace tallyvane {

// A price column of a history table.
using HistoryColumn = std::optional<double> HistoryRow::*;

// The one mapping from a market-data client failure to the reason a lookup shows: no reply, a
// time-out, a 5xx or a rate limit is Unreachable; the service saying it does not know the symbol
// (404, "Not Found", no result for it) is UnknownSymbol; anything else is Other.
MarketDataFailure market_data_failure_of(const std::exception& error);

// Why a price lookup that read all it could found no price, from the failures of its reads: an
// unknown symbol outweighs an unreachable service, which outweighs any other failure; with no
// failed read the symbol is known but has no price.
MarketDataFailure no_price_failure(const std::vector<MarketDataFailure>& read_failures);

// A value from the market-data client as a finite double: numbers, flags (1 or 0) and text
// holding a decimal number convert; absent, unconvertible and non-finite values give nothing. A
// NaN or infinite price would poison every sum downstream, so it never counts as a price or weight.
std::optional<double> yahoo_value_to_double(const YahooValue& value);

// No market quotes anything above this in its own currency; a bigger figure is a fault of the reply.
inline constexpr double YAHOO_MAX_PLAUSIBLE_PRICE = 1e12;

// A price only when it could be one: finite, above zero and at most YAHOO_MAX_PLAUSIBLE_PRICE.
// Anything else from a reply is no price at all, so it is neither shown nor stored.
std::optional<double> yahoo_plausible_price(std::optional<double> value);

// The trimmed text under `key`, or nothing when it is absent, blank, a list or an object. A number
// or a flag reads as it prints ("12", "0.5", "true").
std::optional<QString> yahoo_text_value(const YahooFields& values, const QString& key);

// A finite history cell, or nothing for a missing or non-finite one.
std::optional<double> yahoo_finite(std::optional<double> value);

// Creates the market-data cache folder (with its parents) and points the client at it.
// Throws std::runtime_error when the folder cannot be made; passes on the client's own errors.
void point_client_at_market_data_cache(YahooClient& client, const QString& folder);

// Points the client at the cache folder unless it already has one. Idempotent, so two threads
// running it at once is harmless.
void configure_cache_location_once(YahooClient& client, const QString& folder);

// The table's price columns in the order "Close", "Adj Close", "Open"; only those it has.
std::vector<HistoryColumn> history_price_columns(const HistoryTable& table);

// The newest finite cell of the first column that has one, from the five-day daily history.
// A failed history request gives nothing (and adds its kind to `failures` when given).
std::optional<double> latest_five_day_price(YahooTicker& ticker, std::vector<MarketDataFailure>* failures = nullptr);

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
