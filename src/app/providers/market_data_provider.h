#pragma once

#include "app/domain/market_records.h"

#include <QString>
#include <optional>

namespace tallyvane {

// The one way analytics and pages reach market data. Never throws for a failure of the source.
class MarketDataProvider {
 public:
  virtual ~MarketDataProvider() = default;
  virtual PriceQuote get_latest_price(const QString& symbol) = 0;
  virtual std::optional<QString> detect_asset_type(const QString& symbol) = 0;
  virtual std::optional<QString> get_sector(const QString& symbol) = 0;
  virtual std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) = 0;
};

}  // namespace tallyvane
