#pragma once

#include "app/domain/transaction.h"
#include "app/domain/market_inputs.h"
#include "app/utils/decimal.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tallyvane {

struct DashboardSummary {
  QString reporting_currency;
  std::optional<Decimal> total_invested_capital;
  std::optional<Decimal> current_market_value;
  std::optional<Decimal> total_unrealized_pl;
  std::optional<Decimal> total_unrealized_pl_percent;
  int total_transactions = 0;
  int total_positions = 0;
  int distinct_symbols = 0;
};

// One symbol in the currencies of its trades, without conversion.
struct PositionSummary {
  QString symbol;
  QString asset_type;
  Decimal total_quantity;
  Decimal average_cost;
  Decimal total_invested;
};

// One symbol valued in the reporting currency.
struct ReportingPositionSummary {
  QString symbol;
  QString asset_type;
  Decimal total_quantity;
  std::optional<Decimal> average_cost;
  std::optional<Decimal> total_invested;
  std::optional<Decimal> latest_price;
  std::optional<Decimal> market_value;
  std::optional<Decimal> unrealized_pl;
  std::optional<Decimal> unrealized_pl_percent;
  QString reporting_currency;
  // Why the quote came back without a price, when the lookup could tell (absent for a usable quote).
  std::optional<MarketDataFailure> price_failure;
};

// Every function here leaves out the transactions with an unreadable value (is_valuable false):
// they count in no position, total or count; pages name them with skipped_transaction_warnings.
std::vector<PositionSummary> aggregate_positions(const std::vector<Transaction>& transactions);
DashboardSummary compute_dashboard_summary(const std::vector<Transaction>& transactions);
// Values the positions from the gathered market inputs (services/market_inputs_gathering.h);
// a quote or rate missing from them leaves the figures that need it absent.
std::vector<ReportingPositionSummary> compute_reporting_positions(const std::vector<Transaction>& transactions,
                                                                  const QString& reporting_currency,
                                                                  const MarketInputs& market_inputs);
DashboardSummary compute_live_dashboard_summary(const std::vector<Transaction>& transactions,
                                                const QString& reporting_currency, const MarketInputs& market_inputs);
// The live totals of positions already valued (by compute_reporting_positions) from `transactions`.
DashboardSummary summarize_reporting_positions(const std::vector<Transaction>& transactions,
                                               const std::vector<ReportingPositionSummary>& positions,
                                               const QString& reporting_currency);
// The positions valued in USD at their quotes, as USD trades without dates (so no invested
// figures). Rates come from the inputs; USD to USD is 1.0 when they do not carry it.
std::vector<ReportingPositionSummary> enrich_positions_with_latest_prices(const std::vector<PositionSummary>& positions,
                                                                          const MarketInputs& market_inputs);
// The undated USD trades that enrich_positions_with_latest_prices values.
std::vector<Transaction> positions_as_usd_transactions(const std::vector<PositionSummary>& positions);

// A double through its shortest round-trip text.
Decimal to_decimal(double value);
// Sum of the present values; absent when none is present.
std::optional<Decimal> sum_optional_decimals(const std::vector<std::optional<Decimal>>& values);

// Reporting currency trimmed and upper-cased; empty means "USD".
QString normalize_reporting_currency(const QString& reporting_currency);
// A transaction's currency: "USD" when absent or empty, else trimmed and upper-cased (blanks give "").
QString normalize_transaction_currency(const std::optional<QString>& currency);

// Accumulator for one symbol while the transactions are walked.
struct PositionBucket {
  QString symbol;
  QString asset_type;
  Decimal total_quantity;
  Decimal total_invested_reporting;
  bool invested_conversion_complete = true;
  QStringList transaction_currencies;  // distinct, in order of first use
};

// One bucket per stored symbol, in order of first appearance; invested totals converted to the
// (already normalised) reporting currency at each trade date's rate.
std::vector<PositionBucket> build_position_buckets(const std::vector<Transaction>& transactions,
                                                   const QString& reporting_currency,
                                                   const MarketInputs& market_inputs);
// quantity × unit price, plus fees, in the trade's own currency.
Decimal native_transaction_total(const Transaction& transaction);
// A quote counts only when it came back, succeeded and carries a price.
bool is_usable_quote(const std::optional<PriceQuote>& quote);
// The quote's currency when it names one, else the bucket's single trade currency, else absent.
std::optional<QString> resolve_price_currency(const std::optional<PriceQuote>& quote, const PositionBucket& bucket);

// Three-way comparison of two texts by Unicode code point (not UTF-16 unit).
int compare_code_points(const QString& left, const QString& right);

}  // namespace tallyvane
