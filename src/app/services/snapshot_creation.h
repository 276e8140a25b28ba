#pragma once

#include "app/db/records.h"
#include "app/utils/clock.h"

#include <optional>

namespace tallyvane {

class DatabaseEngine;
class MarketDataProvider;
class CurrencyConversionService;

// Values the whole portfolio of `database` now in the stored reporting currency and saves it as a snapshot
// (unless one of that currency is younger than `dedupe_seconds`, default SNAPSHOT_DEDUPE_SECONDS).
// Returns the snapshot that stands for this valuation, captured at the clock's now. Errors of
// loading, valuing and saving reach the caller.
PortfolioSnapshot create_portfolio_snapshot(const DatabaseEngine& database, MarketDataProvider& market_data_provider,
                                            CurrencyConversionService& conversion_service,
                                            std::optional<int> dedupe_seconds = std::nullopt,
                                            const Clock& clock = system_clock());

}  // namespace tallyvane
