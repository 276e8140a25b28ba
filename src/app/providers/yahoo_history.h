#pragma once

#include <optional>
#include <vector>

#include "app/domain/market_records.h"
#include "app/platform/yahoo_client.h"

namespace tallyvane {

// A price column of a history table.
using HistoryColumn = std::optional<double> HistoryRow::*;

// The table's price columns in the order "Close", "Adj Close", "Open"; only those it has.
std::vector<HistoryColumn> history_price_columns(const HistoryTable& table);

// The newest finite cell of the first column that has one, from the five-day daily history.
// A failed history request gives nothing (and adds its kind to `failures` when given).
std::optional<double> latest_five_day_price(YahooTicker& ticker, std::vector<MarketDataFailure>* failures = nullptr);

}  // namespace tallyvane
