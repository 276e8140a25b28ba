/*
 * Wraps a market data provider and a currency conversion service so that each overridden call asks
 * a cancel check once before forwarding to the base class. Lookups then return an empty result,
 * and prefetches return without doing anything. The check is not repeated while a forwarded call
 * runs, so a lookup already under way finishes normally. Nothing is remembered here between calls:
 * the answer comes afresh from the check each time.
 */
#include "app/ui/cancellable_market_data.h"
#include "app/utils/market_codes.h"

#include <utility>

namespace tallyvane {

namespace {

// Only price quotes carry this text; the other lookups return a bare nullopt, which has no room
// for a reason.
const QString CANCELLED_MESSAGE = QStringLiteral("The lookup was cancelled.");

}  // namespace

// The check must hold a callable, since calling an empty std::function throws
// std::bad_function_call at the first lookup.
CancellableProvider::CancellableProvider(std::shared_ptr<MarketDataProvider> inner, CancelledCheck cancelled)
    : ForwardingMarketDataProvider(std::move(inner)), cancelled_(std::move(cancelled)) {}

PriceQuote CancellableProvider::get_latest_price(const QString& symbol) {
  if (cancelled_()) {
    // The quote still names its symbol, normalized; fields not set here keep their defaults.
    PriceQuote quote;
    quote.symbol = normalize_symbol(symbol);
    quote.error_message = CANCELLED_MESSAGE;
    return quote;
  }
  return ForwardingMarketDataProvider::get_latest_price(symbol);
}

std::optional<QString> CancellableProvider::detect_asset_type(const QString& symbol) {
  // A nullopt may also mean cancelled, so callers cannot tell the two apart from the result alone.
  return cancelled_() ? std::nullopt : ForwardingMarketDataProvider::detect_asset_type(symbol);
}

std::optional<QString> CancellableProvider::get_sector(const QString& symbol) {
  return cancelled_() ? std::nullopt : ForwardingMarketDataProvider::get_sector(symbol);
}

std::optional<ETFLookthroughData> CancellableProvider::get_etf_lookthrough_data(const QString& symbol) {
  return cancelled_() ? std::nullopt : ForwardingMarketDataProvider::get_etf_lookthrough_data(symbol);
}

std::optional<std::vector<SplitEvent>> CancellableProvider::get_splits(const QString& symbol) {
  return cancelled_() ? std::nullopt : ForwardingMarketDataProvider::get_splits(symbol);
}

void CancellableProvider::prefetch_latest_prices(const std::vector<QString>& symbols) {
  // Checked once per batch: if cancellation comes after a list of 50 symbols was forwarded, this
  // class does not cut that batch short.
  if (!cancelled_()) {
    ForwardingMarketDataProvider::prefetch_latest_prices(symbols);
  }
}

void CancellableProvider::prefetch_sectors(const std::vector<QString>& symbols) {
  if (!cancelled_()) {
    ForwardingMarketDataProvider::prefetch_sectors(symbols);
  }
}

void CancellableProvider::prefetch_etf_lookthrough_data(const std::vector<QString>& symbols) {
  if (!cancelled_()) {
    ForwardingMarketDataProvider::prefetch_etf_lookthrough_data(symbols);
  }
}

void CancellableProvider::prefetch_splits(const std::vector<QString>& symbols) {
  if (!cancelled_()) {
    ForwardingMarketDataProvider::prefetch_splits(symbols);
  }
}

CancellableConversion::CancellableConversion(std::shared_ptr<CurrencyConversionService> inner, CancelledCheck cancelled)
    : ForwardingConversionService(std::move(inner)), cancelled_(std::move(cancelled)) {}

std::optional<Decimal> CancellableConversion::get_latest_rate(const QString& from_currency,
                                                              const QString& to_currency) {
  return cancelled_() ? std::nullopt : ForwardingConversionService::get_latest_rate(from_currency, to_currency);
}

std::optional<Decimal> CancellableConversion::get_historical_rate(const QString& from_currency,
                                                                  const QString& to_currency, const QDate& on_date) {
  // A cancelled lookup gives no rate rather than zero or one, which could pass for a real rate.
  return cancelled_() ? std::nullopt
                      : ForwardingConversionService::get_historical_rate(from_currency, to_currency, on_date);
}

void CancellableConversion::prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) {
  if (!cancelled_()) {
    ForwardingConversionService::prefetch_latest_rates(pairs);
  }
}

void CancellableConversion::prefetch_historical_rates(const std::vector<std::tuple<QString, QString, QDate>>& lookups) {
  if (!cancelled_()) {
    ForwardingConversionService::prefetch_historical_rates(lookups);
  }
}

}  // namespace tallyvane
