#pragma once

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/platform/yahoo_client.h"

namespace tallyvane {

// What the fake answers for one symbol. Every "throws" flag makes that read raise YahooError
// with error_message.
struct FakeSymbolScript {
  QString error_message = QStringLiteral("Yahoo request failed");

  bool ticker_throws = false;

  // Quick quote snapshot: absent, failing as a whole, or key-addressed values of which some keys
  // fail on their own.
  bool quick_quote_absent = false;
  bool quick_quote_throws = false;
  YahooFields quick_quote;
  QSet<QString> quick_quote_failing_keys;

  bool info_throws = false;
  YahooFields info;

  // History for a period ("5d"); a period with no entry gives an empty table.
  bool history_period_throws = false;
  std::map<QString, HistoryTable> history_by_period;

  // Daily series served for date-range requests: the rows with start <= date < end, or the
  // whole series when history_range_ignores_bounds is set (a client that stamps rows loosely).
  bool history_range_throws = false;
  bool history_range_ignores_bounds = false;
  HistoryTable daily_history;

  bool fund_data_throws = false;
  std::optional<FundData> fund_data;

  bool splits_throw = false;
  std::vector<YahooSplit> splits;
};

// A scriptable market-data client that never touches the network and records every request.
class FakeYahooClient : public YahooClient {
 public:
  FakeYahooClient();

  // The script of a symbol (created empty on first use). Symbols are matched exactly as asked.
  FakeSymbolScript& script(const QString& symbol);

  void set_cache_location(const QString& folder) override;
  bool has_cache_location() const override;
  std::unique_ptr<YahooTicker> ticker(const QString& symbol) override;

  // Makes set_cache_location raise YahooError(message) while set.
  void fail_cache_location(std::optional<QString> message);

  // Every request in order, e.g. "ticker EURUSD=X", "quick_quote EURUSD=X", "info EURUSD=X",
  // "history EURUSD=X 5d", "history EURUSD=X 2024-03-03..2024-03-11", "fund_data SPY", "splits AAPL".
  QStringList calls() const;
  // Requests other than set_cache_location.
  int request_count() const;
  // Folders passed to set_cache_location that were accepted, in order.
  QStringList cache_locations() const;
  // (start, end) of every date-range history request for a symbol, in order.
  std::vector<std::pair<QDate, QDate>> requested_ranges(const QString& symbol) const;
  void clear_calls();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A history table with the given rows and columns.
HistoryTable make_history(std::vector<HistoryRow> rows, bool has_close = true, bool has_adj_close = true,
                          bool has_open = true);

// One row with only a close price.
HistoryRow close_row(const QDate& date, std::optional<double> close);

}  // namespace tallyvane
