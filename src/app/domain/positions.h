#pragma once

#include "app/db/records.h"
#include "app/providers/market_data_provider.h"
#include "app/utils/decimal.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tallyvane {

class CurrencyConversionService;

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
};

std::vector<PositionSummary> aggregate_positions(const std::vector<Transaction>& transactions);
DashboardSummary compute_dashboard_summary(const std::vector<Transaction>& transactions);
std::vector<ReportingPositionSummary> compute_reporting_positions(
    const std::vector<Transaction>& transactions, const QString& reporting_currency,
    MarketDataProvider& market_data_provider, CurrencyConversionService& conversion_service);
DashboardSummary compute_live_dashboard_summary(const std::vector<Transaction>& transactions,
                                                const QString& reporting_currency,
                                                MarketDataProvider& market_data_provider,
                                                CurrencyConversionService& conversion_service);
std::vector<ReportingPositionSummary> enrich_positions_with_latest_prices(
    const std::vector<PositionSummary>& positions, MarketDataProvider& market_data_provider);

// A double through its shortest round-trip text.
Decimal _to_decimal(double value);
// Sum of the present values; absent when none is present.
std::optional<Decimal> _sum_optional_decimals(const std::vector<std::optional<Decimal>>& values);

// Reporting currency trimmed and upper-cased; empty means "USD".
QString _normalize_reporting_currency(const QString& reporting_currency);
// A transaction's currency: "USD" when absent or empty, else trimmed and upper-cased (blanks give "").
QString _normalize_transaction_currency(const std::optional<QString>& currency);

// Accumulator for one symbol while the transactions are walked.
struct _PositionBucket {
  QString symbol;
  QString asset_type;
  Decimal total_quantity;
  Decimal total_invested_reporting;
  bool invested_conversion_complete = true;
  QStringList transaction_currencies;  // distinct, in order of first use
};

// One bucket per stored symbol, in order of first appearance; invested totals converted to the
// (already normalised) reporting currency at each trade date's rate.
std::vector<_PositionBucket> _build_position_buckets(const std::vector<Transaction>& transactions,
                                                     const QString& reporting_currency,
                                                     CurrencyConversionService& conversion_service);
// quantity × unit price, plus fees, in the trade's own currency.
Decimal _native_transaction_total(const Transaction& transaction);
// The quote, or absent when the provider raised an error.
std::optional<PriceQuote> _safe_get_latest_quote(MarketDataProvider& market_data_provider,
                                                 const QString& symbol);
// The quote's currency when it names one, else the bucket's single trade currency, else absent.
std::optional<QString> _resolve_price_currency(const std::optional<PriceQuote>& quote,
                                               const _PositionBucket& bucket);

// Three-way comparison of two texts by Unicode code point (not UTF-16 unit).
int _compare_code_points(const QString& left, const QString& right);

}  // namespace tallyvane
