#pragma once

#include "app/db/records.h"
#include "app/domain/allocation.h"
#include "app/domain/exposure.h"
#include "app/domain/market_inputs.h"
#include "app/domain/positions.h"

#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace tallyvane {

class MarketDataProvider;
class CurrencyConversionService;

// The one place where the analytics' market data is fetched. Each distinct thing is asked once:
// a quote per stored symbol, a trade-date rate per (normalised currency, trade date) of a dated
// transaction, a latest rate per price currency. Only what the valuation will read is asked for:
// a latest rate only for a usable quote whose price currency can be told, look-through data only
// for ETFs and sectors only for stocks with a market value above zero.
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

PortfolioExposureSummary value_portfolio_exposure_summary(const std::vector<Transaction>& transactions,
                                                          const QString& reporting_currency,
                                                          MarketDataProvider& market_data_provider,
                                                          CurrencyConversionService& conversion_service);

// enrich_positions_with_latest_prices with its quotes (and any non-USD latest rates) gathered.
std::vector<ReportingPositionSummary> value_positions_with_latest_prices(const std::vector<PositionSummary>& positions,
                                                                         MarketDataProvider& market_data_provider,
                                                                         CurrencyConversionService& conversion_service);

// The quote, or absent (with a log line) when the provider raised an error.
std::optional<PriceQuote> safe_get_latest_quote(MarketDataProvider& market_data_provider, const QString& symbol);

}  // namespace tallyvane
