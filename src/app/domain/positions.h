#pragma once

#include "app/db/records.h"
#include "app/utils/decimal.h"

#include <QString>
#include <optional>
#include <vector>

namespace tallyvane {

class MarketDataProvider;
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

}  // namespace tallyvane
