#pragma once

#include <QString>
#include <QVariant>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace tallyvane {

class YahooClient;
class YahooTicker;
struct HistoryRow;
struct HistoryTable;

// A price column of a history table.
using HistoryColumn = std::optional<double> HistoryRow::*;

// A value from the market-data client as a finite double: numbers and text holding a decimal
// number convert; absent, null, unconvertible and non-finite values give nothing. A NaN or
// infinite price would poison every sum downstream, so it never counts as a price or weight.
std::optional<double> yahoo_value_to_double(const QVariant& value);

// A finite history cell, or nothing for a missing or non-finite one.
std::optional<double> yahoo_finite(std::optional<double> value);

// Creates the market-data cache folder (with its parents) and points the client at it.
// Throws std::runtime_error when the folder cannot be made; passes on the client's own errors.
void point_client_at_market_data_cache(YahooClient& client);

// The given client, or the production one made on first use. Throws when none can be made.
YahooClient& ensure_yahoo_client(std::shared_ptr<YahooClient>& client);

// Points the client at the cache folder unless it already has one. Idempotent, so two threads
// running it at once is harmless.
void configure_cache_location_once(YahooClient& client);

// The table's price columns in the order "Close", "Adj Close", "Open"; only those it has.
std::vector<HistoryColumn> history_price_columns(const HistoryTable& table);

// The newest finite cell of the first column that has one, from the five-day daily history.
// A failed history request gives nothing.
std::optional<double> latest_five_day_price(YahooTicker& ticker);

// A per-symbol handle; throws when the client gives none.
std::unique_ptr<YahooTicker> open_yahoo_ticker(YahooClient& client, const QString& symbol);

}  // namespace tallyvane
