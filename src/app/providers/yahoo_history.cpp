/*
 * Supplies the last-resort price of a lookup: it requests five days of history and picks one cell,
 * going by column first and by row second.
 */
#include "app/providers/yahoo_history.h"

#include "app/config/logging.h"
#include "app/providers/yahoo_failures.h"
#include "app/providers/yahoo_values.h"

namespace tallyvane {

// The entries are pointers to members, not to cells, so they hold no data of the table and can be
// applied to any row.
std::vector<HistoryColumn> history_price_columns(const HistoryTable& table) {
  std::vector<HistoryColumn> columns;
  if (table.has_close) {
    columns.push_back(&HistoryRow::close);
  }
  if (table.has_adj_close) {
    columns.push_back(&HistoryRow::adj_close);
  }
  if (table.has_open) {
    columns.push_back(&HistoryRow::open);
  }
  return columns;
}

std::optional<double> latest_five_day_price(YahooTicker& ticker, std::vector<MarketDataFailure>* failures) {
  HistoryTable table;
  try {
    table = ticker.history(QStringLiteral("5d"));
  } catch (const std::exception& error) {
    if (failures != nullptr) {
      failures->push_back(market_data_failure_of(error));
    }
    // Under the logger of the other Yahoo value helpers.
    static const auto logger = get_logger("app.providers.yahoo_values");
    logger->debug("Five-day history for {} failed: {}", ticker.symbol().toStdString(), error.what());
    return std::nullopt;
  }
  // A column is searched from its last row to its first before the next is tried. With closes of
  // 101 and then none, and a last open of 102, the result is 101.
  for (const HistoryColumn column : history_price_columns(table)) {
    for (auto row = table.rows.rbegin(); row != table.rows.rend(); ++row) {
      if (auto value = yahoo_finite((*row).*column)) {
        return value;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tallyvane
