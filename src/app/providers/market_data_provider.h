#pragma once

#include "app/domain/market_records.h"

#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace tallyvane {

// The one way analytics and pages reach market data. Never throws for a failure of the source.
// Wrappers derive from ForwardingMarketDataProvider, which forwards every virtual below: a new one
// is forwarded there too.
class MarketDataProvider {
 public:
  virtual ~MarketDataProvider() = default;
  virtual PriceQuote get_latest_price(const QString& symbol) = 0;
  virtual std::optional<QString> detect_asset_type(const QString& symbol) = 0;
  virtual std::optional<QString> get_sector(const QString& symbol) = 0;
  virtual std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) = 0;
  // Every split the service reports for the symbol, oldest first (empty when it never split);
  // absent when the lookup failed.
  virtual std::optional<std::vector<SplitEvent>> get_splits(const QString& symbol) = 0;

  // Batches: lets the provider fetch ahead, all at once, what the named lookups will read. Those
  // lookups on this provider then answer from what came back (failures included, exactly as if
  // each had asked on its own) until discard_prefetched(). The defaults fetch nothing ahead, so a
  // provider that does not override them answers every lookup on its own.
  virtual void prefetch_latest_prices(const std::vector<QString>& symbols) { (void)symbols; }
  virtual void prefetch_sectors(const std::vector<QString>& symbols) { (void)symbols; }
  virtual void prefetch_etf_lookthrough_data(const std::vector<QString>& symbols) { (void)symbols; }
  virtual void prefetch_splits(const std::vector<QString>& symbols) { (void)symbols; }
  virtual void discard_prefetched() {}

  // While set, this provider asks afresh for quotes and quote information instead of taking a
  // cached answer younger than a minute (the new answer still refreshes the cache for everyone).
  // For an explicit refresh and for detecting an asset type. Off by default.
  virtual void set_bypass_quote_cache(bool bypass) { (void)bypass; }

  // While set, no lookup of this provider asks the service after this moment, and none waits past
  // it: what is not fetched by then is unavailable. Unset between loads. No effect by default.
  virtual void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { (void)deadline; }
};

}  // namespace tallyvane
