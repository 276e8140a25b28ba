/*
 * Relays quotes, sector, fund and split lookups, and the batches and settings that steer them, to
 * one wrapped provider. No answer is stored or altered on the way, so a lookup finds what was
 * prefetched only because both calls end at the same inner provider.
 */
#include "app/providers/forwarding_market_data_provider.h"

#include <utility>

namespace tallyvane {

// Shares ownership of the inner provider, which must not be null because the methods below use it
// unchecked.
ForwardingMarketDataProvider::ForwardingMarketDataProvider(std::shared_ptr<MarketDataProvider> inner)
    : inner_(std::move(inner)) {}

PriceQuote ForwardingMarketDataProvider::get_latest_price(const QString& symbol) {
  return inner_->get_latest_price(symbol);
}

std::optional<QString> ForwardingMarketDataProvider::detect_asset_type(const QString& symbol) {
  return inner_->detect_asset_type(symbol);
}

std::optional<QString> ForwardingMarketDataProvider::get_sector(const QString& symbol) {
  return inner_->get_sector(symbol);
}

std::optional<ETFLookthroughData> ForwardingMarketDataProvider::get_etf_lookthrough_data(const QString& symbol) {
  return inner_->get_etf_lookthrough_data(symbol);
}

// The optional is returned as it came: an empty list and an absent one mean different things to
// the caller.
std::optional<std::vector<SplitEvent>> ForwardingMarketDataProvider::get_splits(const QString& symbol) {
  return inner_->get_splits(symbol);
}

void ForwardingMarketDataProvider::prefetch_latest_prices(const std::vector<QString>& symbols) {
  inner_->prefetch_latest_prices(symbols);
}

void ForwardingMarketDataProvider::prefetch_sectors(const std::vector<QString>& symbols) {
  inner_->prefetch_sectors(symbols);
}

void ForwardingMarketDataProvider::prefetch_etf_lookthrough_data(const std::vector<QString>& symbols) {
  inner_->prefetch_etf_lookthrough_data(symbols);
}

void ForwardingMarketDataProvider::prefetch_splits(const std::vector<QString>& symbols) {
  inner_->prefetch_splits(symbols);
}

// One call ends all four kinds of batch, so prices, sectors, fund data and splits cannot be
// dropped separately.
void ForwardingMarketDataProvider::discard_prefetched() { inner_->discard_prefetched(); }

void ForwardingMarketDataProvider::set_bypass_quote_cache(bool bypass) { inner_->set_bypass_quote_cache(bypass); }

void ForwardingMarketDataProvider::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  inner_->set_deadline(deadline);
}

}  // namespace tallyvane
