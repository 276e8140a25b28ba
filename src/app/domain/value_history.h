#pragma once

#include "app/domain/ledger.h"
#include "app/domain/market_records.h"
#include "app/domain/transaction.h"
#include "app/utils/decimal.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace tallyvane {

// What the local store holds for one symbol.
struct SymbolMarketData {
  std::vector<StoredClose> closes;  // oldest first
  // Of the closes; absent or blank: the symbol's single trade currency, if it has one.
  std::optional<QString> currency;
  std::vector<SplitEvent> splits;  // the market's, in any order
  // Oldest first; used only when there are no closes at all.
  std::vector<ManualPrice> manual_prices;
  bool operator==(const SymbolMarketData&) const = default;
};

struct ValueHistoryInputs {
  std::vector<Transaction> transactions;  // all of them, as stored
  QString reporting_currency;
  QHash<QString, SymbolMarketData> market;  // by stored symbol (exact text)
  // By currency code: its rates into the reporting currency on the days that have one, oldest
  // first. The reporting currency itself needs none (its rate is 1).
  QHash<QString, std::vector<DatedRate>> rates;
  QDate last_day;  // today: the last day computed
};

// One day of the portfolio (or of one symbol), in the reporting currency. A figure that needs a
// price or a rate nobody has is left out of the sum and counted in its *_gaps: the known part stays
// drawable and the day says it is partial, where an absent total would blank the whole chart for
// one unquoted fund. Returns must only use complete days.
struct DailyValue {
  QDate day;
  // Σ holding at the end of the day × the last close on or before it (carried forward, multiplied
  // back by the later splits the close is adjusted for) × the day's rate (carried at most 7 days).
  Decimal value;
  Decimal invested;       // the moving-average cost of what is held at the end of the day
  Decimal flow;           // the day's buys (cost, fees included) less its sells (proceeds, after fees)
  Decimal income;         // the day's dividends net of tax
  int value_gaps = 0;     // held symbols without a price, a price currency or a rate that day
  int invested_gaps = 0;  // symbols whose cost includes a buy without a trade-date rate
  int flow_gaps = 0;      // trades of the day without a rate
  int income_gaps = 0;    // dividends of the day without a rate

  bool complete() const { return value_gaps == 0 && invested_gaps == 0 && flow_gaps == 0 && income_gaps == 0; }
  bool operator==(const DailyValue&) const = default;  // Decimal compares by value
};

// The daily values from the first dated transaction to the last day, and each symbol's part of
// them. Built once, then kept current by the changes below, each recomputing only the symbols and
// days it touches; every result equals (Decimal ==) a rebuild from inputs(). Pure computation: not
// thread-safe, one owner at a time.
class ValueHistory {
 public:
  ValueHistory();
  ~ValueHistory();
  ValueHistory(ValueHistory&&) noexcept;
  ValueHistory& operator=(ValueHistory&&) noexcept;

  void rebuild(ValueHistoryInputs inputs);
  // A new today: appends the days up to it (an earlier day rebuilds).
  void set_last_day(const QDate& day);
  // A transaction stored, edited or deleted (Edit and Delete find the row by id). Throws
  // std::invalid_argument when no row has that id.
  void apply(const HoldingChange& change);
  // What the store now holds for a symbol, or the rates of a currency.
  void set_market_data(const QString& symbol, SymbolMarketData data);
  void set_rates(const QString& currency, std::vector<DatedRate> rates);

  const ValueHistoryInputs& inputs() const;
  // One entry per calendar day; empty before the first dated transaction.
  const std::vector<DailyValue>& days() const;
  // The stored symbols with valuable rows, in order of first appearance.
  QStringList symbols() const;
  // One symbol's part of days() (same days; all 0 for an unknown symbol).
  std::vector<DailyValue> symbol_days(const QString& symbol) const;
  // Valuable rows without a date: they cannot be placed on a day and are left out.
  int undated_rows() const;
  // Sells of more than was held on their day, left out as the positions leave them out.
  int refused_rows() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tallyvane
