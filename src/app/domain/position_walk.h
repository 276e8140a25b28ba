#pragma once

#include "app/domain/ledger.h"
#include "app/domain/positions.h"
#include "app/domain/transaction.h"
#include "app/utils/decimal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace tallyvane {

// The rules one position follows while its rows are applied in ledger order: moving-average cost
// in the reporting currency at trade-date rates, realized P/L and income. The Positions page walks
// them once to the end; the value history walks them day by day.

// Where a walk finds the rate of a trade's currency into the reporting currency on its date.
class TradeDateRates {
 public:
  virtual ~TradeDateRates() = default;
  // Without conversion every trade counts in its own currency (rate 1), an undated one too.
  virtual bool native() const { return false; }
  // Null when there is no rate; the answer lives as long as the source.
  virtual const Decimal* at(const QString& currency, const QDate& on_date) const = 0;
};

// Accumulator for one symbol while its rows are walked in ledger order.
struct PositionBucket {
  QString symbol;
  QString asset_type;
  Holding holding;
  // The cost left after sells (moving average), converted at each trade date's rate.
  Decimal total_invested_reporting;
  bool invested_conversion_complete = true;
  // Why the invested total cannot be converted: an undated trade, else the earliest date without a rate.
  std::optional<Omission> invested_omission;
  Decimal realized_reporting;
  std::optional<Omission> realized_omission;  // set: the realized total is unknown
  Decimal income_reporting;
  std::optional<Omission> income_omission;  // set: the income total is unknown
  QStringList transaction_currencies;       // of buys and sells, distinct, in order of first use
  bool has_other_than_buys = false;
  bool in_given_order = true;  // its rows came in ledger order (walked again in it when not)
  bool has_sells = false;
  bool has_dividends = false;

  // Closed: nothing held after a sell, dividend or split. Buys alone never close a position.
  bool closed() const { return has_other_than_buys && holding.quantity().is_zero(); }
};

// The cash one row moved, in the reporting currency: a buy's cost (quantity × price + fees) is
// `flow`, a sell's proceeds (quantity × price − fees) its negative, a dividend's net `income`.
// Absent when the row's rate is missing; both absent for a split.
struct RowCash {
  std::optional<Decimal> flow;
  std::optional<Decimal> income;
};

// Applies one valuable row of the bucket's symbol, in ledger order, with `currency` its normalised
// trade currency. False when it is left out (a sell of more than is held): nothing changes then.
// `cash`, when given, receives what the row moved.
bool walk_position_row(PositionBucket& bucket, const Transaction& row, const QString& currency,
                       const TradeDateRates& rates, RowCash* cash = nullptr);

// A price's currency: the one it is quoted in when that names one, else the position's single
// trade currency, else absent.
std::optional<QString> resolve_price_currency(const std::optional<QString>& quoted_currency,
                                              const QStringList& trade_currencies);

}  // namespace tallyvane
