#pragma once

#include "app/db/records.h"
#include "app/domain/allocation.h"
#include "app/domain/exposure.h"
#include "app/domain/market_inputs.h"
#include "app/domain/positions.h"
#include "app/domain/splits.h"

#include <QDate>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace tallyvane {

class MarketDataProvider;
class CurrencyConversionService;

// The one place where the analytics' market data is fetched. The domain tells what it needs
// (needed_valuation_lookups, needed_exposure_lookups) and the gathering asks exactly that, each
// distinct thing once, round after round until nothing more is needed: a latest rate shows up
// only once its quote is there, look-through data and sectors only once the market values are.
//
// Failures: a provider error while asking for a quote is logged and leaves that quote absent;
// errors of the conversion service and of the look-through and sector lookups reach the caller.
//
// Time: one gathering asks the market-data service for at most `time_limit`; a slow or stalled
// service cannot hold a page longer. What has not come back by then counts as unavailable, as if
// the service had failed for it.
inline constexpr std::chrono::milliseconds PAGE_LOAD_TIME_LIMIT{30000};

// Quotes, trade-date rates and latest rates: what positions and allocation read.
MarketInputs gather_valuation_inputs(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                     MarketDataProvider& market_data_provider,
                                     CurrencyConversionService& conversion_service,
                                     std::chrono::milliseconds time_limit = PAGE_LOAD_TIME_LIMIT);

// The valuation inputs plus look-through data and sectors: what exposure reads.
MarketInputs gather_exposure_inputs(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                    MarketDataProvider& market_data_provider,
                                    CurrencyConversionService& conversion_service,
                                    std::chrono::milliseconds time_limit = PAGE_LOAD_TIME_LIMIT);

// Gather, then compute: the calls pages make.
std::vector<ReportingPositionSummary> value_reporting_positions(const std::vector<Transaction>& transactions,
                                                                const QString& reporting_currency,
                                                                MarketDataProvider& market_data_provider,
                                                                CurrencyConversionService& conversion_service);

DashboardSummary value_live_dashboard_summary(const std::vector<Transaction>& transactions,
                                              const QString& reporting_currency,
                                              MarketDataProvider& market_data_provider,
                                              CurrencyConversionService& conversion_service);

AllocationSummary value_allocation_summary(const std::vector<Transaction>& transactions,
                                           const QString& reporting_currency,
                                           const AssetTypeAmounts& target_allocations,
                                           MarketDataProvider& market_data_provider,
                                           CurrencyConversionService& conversion_service);

template <typename Pairs>
AllocationSummary value_allocation_summary(const std::vector<Transaction>& transactions,
                                           const QString& reporting_currency, const Pairs& target_allocations,
                                           MarketDataProvider& market_data_provider,
                                           CurrencyConversionService& conversion_service) {
  return value_allocation_summary(transactions, reporting_currency, to_asset_type_amounts(target_allocations),
                                  market_data_provider, conversion_service);
}

// What the Positions page shows: its positions and the splits of held symbols that no SPLIT row
// records yet, up to `today` (see unrecorded_splits). One gathering under one time limit asks for
// both; only this page asks for splits.
struct PositionsWithSplits {
  std::vector<ReportingPositionSummary> positions;
  std::vector<UnrecordedSplit> unrecorded_splits;
};
PositionsWithSplits value_positions_with_splits(const std::vector<Transaction>& transactions,
                                                const QString& reporting_currency, const QDate& today,
                                                MarketDataProvider& market_data_provider,
                                                CurrencyConversionService& conversion_service);

PortfolioExposureSummary value_portfolio_exposure_summary(const std::vector<Transaction>& transactions,
                                                          const QString& reporting_currency,
                                                          MarketDataProvider& market_data_provider,
                                                          CurrencyConversionService& conversion_service);

}  // namespace tallyvane
