#pragma once

#include <QString>
#include <QVariant>
#include <exception>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/domain/market_records.h"

namespace tallyvane {

class YahooClient;
class YahooTicker;
struct HistoryRow;
struct HistoryTable;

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

// A value from the market-data client as a finite double: numbers and text holding a decimal
// number convert; absent, null, unconvertible and non-finite values give nothing. A NaN or
// infinite price would poison every sum downstream, so it never counts as a price or weight.
std::optional<double> yahoo_value_to_double(const QVariant& value);

// No market quotes anything above this in its own currency; a bigger figure is a fault of the reply.
inline constexpr double YAHOO_MAX_PLAUSIBLE_PRICE = 1e12;

// A price only when it could be one: finite, above zero and at most YAHOO_MAX_PLAUSIBLE_PRICE.
// Anything else from a reply is no price at all, so it is neither shown nor stored.
std::optional<double> yahoo_plausible_price(std::optional<double> value);

// The trimmed text under `key`, or nothing when it is absent, null or blank.
std::optional<QString> yahoo_text_value(const QVariantMap& values, const QString& key);

// A finite history cell, or nothing for a missing or non-finite one.
std::optional<double> yahoo_finite(std::optional<double> value);

// Creates the market-data cache folder (with its parents) and points the client at it.
// Throws std::runtime_error when the folder cannot be made; passes on the client's own errors.
void point_client_at_market_data_cache(YahooClient& client);

// The given client, or the production one made on first use, which then gets `deadline` (the
// owner's current end time; see YahooClient::set_deadline). Throws when none can be made.
YahooClient& ensure_yahoo_client(std::shared_ptr<YahooClient>& client,
                                 std::optional<std::chrono::steady_clock::time_point> deadline);

// Keeps `deadline` as the owner's end time (`stored`) and passes it to the client made so far, so
// a client made later gets it from ensure_yahoo_client.
void set_yahoo_deadline(const std::shared_ptr<YahooClient>& client,
                        std::optional<std::chrono::steady_clock::time_point>& stored,
                        std::optional<std::chrono::steady_clock::time_point> deadline);

// Points the client at the cache folder unless it already has one. Idempotent, so two threads
// running it at once is harmless.
void configure_cache_location_once(YahooClient& client);

// The table's price columns in the order "Close", "Adj Close", "Open"; only those it has.
std::vector<HistoryColumn> history_price_columns(const HistoryTable& table);

// The newest finite cell of the first column that has one, from the five-day daily history.
// A failed history request gives nothing (and adds its kind to `failures` when given).
std::optional<double> latest_five_day_price(YahooTicker& ticker, std::vector<MarketDataFailure>* failures = nullptr);

// A per-symbol handle; throws when the client gives none.
std::unique_ptr<YahooTicker> open_yahoo_ticker(YahooClient& client, const QString& symbol);

}  // namespace tallyvane
