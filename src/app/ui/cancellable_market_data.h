#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/providers/forwarding_market_data_provider.h"
#include "app/providers/forwarding_conversion_service.h"

namespace tallyvane {

// Tells a worker's lookups that their result is no longer wanted. Called from the worker thread.
using CancelledCheck = std::function<bool()>;

// Passes lookups through until `cancelled` answers true; afterwards answers "no data" without
// asking, so a page that goes away (or a closing window) waits for one running lookup at most.
// Everything else (the cache switch, the deadline, dropping what was fetched ahead) always passes
// through.
class CancellableProvider final : public ForwardingMarketDataProvider {
 public:
  CancellableProvider(std::shared_ptr<MarketDataProvider> inner, CancelledCheck cancelled);

  PriceQuote get_latest_price(const QString& symbol) override;
  std::optional<QString> detect_asset_type(const QString& symbol) override;
  std::optional<QString> get_sector(const QString& symbol) override;
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) override;
  std::optional<std::vector<SplitEvent>> get_splits(const QString& symbol) override;
  void prefetch_latest_prices(const std::vector<QString>& symbols) override;
  void prefetch_sectors(const std::vector<QString>& symbols) override;
  void prefetch_etf_lookthrough_data(const std::vector<QString>& symbols) override;
  void prefetch_splits(const std::vector<QString>& symbols) override;

 private:
  CancelledCheck cancelled_;
};

// The same for exchange rates.
class CancellableConversion final : public ForwardingConversionService {
 public:
  CancellableConversion(std::shared_ptr<CurrencyConversionService> inner, CancelledCheck cancelled);

  std::optional<Decimal> get_latest_rate(const QString& from_currency, const QString& to_currency) override;
  std::optional<Decimal> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                             const QDate& on_date) override;
  void prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) override;
  void prefetch_historical_rates(const std::vector<std::tuple<QString, QString, QDate>>& lookups) override;

 private:
  CancelledCheck cancelled_;
};

}  // namespace tallyvane
