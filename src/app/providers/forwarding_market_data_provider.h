#pragma once

#include "app/providers/market_data_provider.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tallyvane {

// Hands every call of MarketDataProvider to an inner provider. A wrapper derives from it and
// overrides only what it changes: a virtual it does not mention still reaches the inner provider
// instead of the interface's do-nothing default. A virtual added to the interface is added here.
class ForwardingMarketDataProvider : public MarketDataProvider {
 public:
  explicit ForwardingMarketDataProvider(std::shared_ptr<MarketDataProvider> inner);

  PriceQuote get_latest_price(const QString& symbol) override;
  std::optional<QString> detect_asset_type(const QString& symbol) override;
  std::optional<QString> get_sector(const QString& symbol) override;
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) override;
  std::optional<std::vector<SplitEvent>> get_splits(const QString& symbol) override;
  void prefetch_latest_prices(const std::vector<QString>& symbols) override;
  void prefetch_sectors(const std::vector<QString>& symbols) override;
  void prefetch_etf_lookthrough_data(const std::vector<QString>& symbols) override;
  void prefetch_splits(const std::vector<QString>& symbols) override;
  void discard_prefetched() override;
  void set_bypass_quote_cache(bool bypass) override;
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;

 protected:
  MarketDataProvider& inner() const { return *inner_; }

 private:
  std::shared_ptr<MarketDataProvider> inner_;
};

}  // namespace tallyvane
