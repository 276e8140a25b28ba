#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/providers/market_data_provider.h"
#include "app/services/currency_conversion_service.h"

namespace tallyvane {

// Tells a worker's lookups that their result is no longer wanted. Called from the worker thread.
using CancelledCheck = std::function<bool()>;

// Passes lookups through until `cancelled` answers true; afterwards answers "no data" without
// asking, so a page that goes away (or a closing window) waits for one running lookup at most.
// Every lookup of MarketDataProvider must be forwarded here, or workers lose it.
class CancellableProvider final : public MarketDataProvider {
 public:
  CancellableProvider(std::shared_ptr<MarketDataProvider> inner, CancelledCheck cancelled);

  PriceQuote get_latest_price(const QString& symbol) override;
  std::optional<QString> detect_asset_type(const QString& symbol) override;
  std::optional<QString> get_sector(const QString& symbol) override;
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) override;
  // Batches and the cache switch pass through, so a wrapped provider still fetches ahead.
  void prefetch_latest_prices(const std::vector<QString>& symbols) override;
  void prefetch_sectors(const std::vector<QString>& symbols) override;
  void prefetch_etf_lookthrough_data(const std::vector<QString>& symbols) override;
  void discard_prefetched() override;
  void set_bypass_quote_cache(bool bypass) override;

 private:
  std::shared_ptr<MarketDataProvider> inner_;
  CancelledCheck cancelled_;
};

// The same for exchange rates. It never reaches a client of its own: both lookups go to `inner`.
class CancellableConversion final : public CurrencyConversionService {
 public:
  CancellableConversion(std::shared_ptr<CurrencyConversionService> inner, CancelledCheck cancelled);

  std::optional<double> get_latest_rate(const QString& from_currency, const QString& to_currency) override;
  std::optional<double> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                            const QDate& on_date) override;
  void prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) override;
  void prefetch_historical_rates(const std::vector<std::tuple<QString, QString, QDate>>& lookups) override;
  void discard_prefetched() override;
  void set_bypass_quote_cache(bool bypass) override;

 private:
  std::shared_ptr<CurrencyConversionService> inner_;
  CancelledCheck cancelled_;
};

}  // namespace tallyvane
