/*
 * Two wrappers that forward single lookups to an inner provider or conversion service and leave
 * the other virtual calls to the base class. Prefetch, deadline and cache-bypass calls made on a
 * wrapper therefore never reach the inner object. Results come back unchanged, including absent
 * ones, so figures gathered through the wrappers can be compared with batched ones.
 */
#pragma once

#include <QDate>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

#include "app/providers/market_data_provider.h"
#include "app/providers/currency_conversion_service.h"

namespace tallyvane {

// Single lookups passed through and nothing else: the prefetch calls keep their do-nothing
// defaults, so each lookup asks on its own, as the gathering did before it fetched ahead.
class OneByOneProvider final : public MarketDataProvider {
 public:
  // The inner provider must not be null, since each lookup dereferences it unchecked. Shared
  // ownership keeps it alive as long as the wrapper.
  explicit OneByOneProvider(std::shared_ptr<MarketDataProvider> inner) : inner_(std::move(inner)) {}
  PriceQuote get_latest_price(const QString& symbol) override { return inner_->get_latest_price(symbol); }
  std::optional<QString> detect_asset_type(const QString& symbol) override { return inner_->detect_asset_type(symbol); }
  std::optional<QString> get_sector(const QString& symbol) override { return inner_->get_sector(symbol); }
  std::optional<ETFLookthroughData> get_etf_lookthrough_data(const QString& symbol) override {
    return inner_->get_etf_lookthrough_data(symbol);
  }
  std::optional<std::vector<SplitEvent>> get_splits(const QString& symbol) override {
    return inner_->get_splits(symbol);
  }

 private:
  std::shared_ptr<MarketDataProvider> inner_;
};

// The rate counterpart of OneByOneProvider, with the same need for a non-null inner service. A new
// lookup added to the interface needs its own forwarding here, or it will not reach that service.
class OneByOneConversion final : public CurrencyConversionService {
 public:
  explicit OneByOneConversion(std::shared_ptr<CurrencyConversionService> inner) : inner_(std::move(inner)) {}
  std::optional<Decimal> get_latest_rate(const QString& from, const QString& to) override {
    return inner_->get_latest_rate(from, to);
  }
  std::optional<Decimal> get_historical_rate(const QString& from, const QString& to, const QDate& on_date) override {
    return inner_->get_historical_rate(from, to, on_date);
  }

 private:
  std::shared_ptr<CurrencyConversionService> inner_;
};

}  // namespace tallyvane
