#include "app/services/market_inputs_gathering.h"

#include "app/config/logging.h"
#include "app/providers/market_data_provider.h"
#include "app/services/currency_conversion_service.h"

#include <exception>
#include <utility>

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.market_inputs_gathering");
  return instance;
}

}  // namespace

std::optional<PriceQuote> _safe_get_latest_quote(MarketDataProvider& market_data_provider,
                                                 const QString& symbol) {
  try {
    return market_data_provider.get_latest_price(symbol);
  } catch (const std::exception& error) {
    logger()->warn("Latest price lookup failed for {}: {}", symbol.toStdString(), error.what());
  } catch (...) {
    logger()->warn("Latest price lookup failed for {}", symbol.toStdString());
  }
  return std::nullopt;
}

MarketInputs gather_valuation_inputs(const std::vector<Transaction>& transactions,
                                     const QString& reporting_currency,
                                     MarketDataProvider& market_data_provider,
                                     CurrencyConversionService& conversion_service) {
  MarketInputs inputs;
  const QString currency = _normalize_reporting_currency(reporting_currency);
  inputs.reporting_currency = currency;

  // Undated trades are never converted, so they need no rate.
  for (const Transaction& transaction : transactions) {
    if (!transaction.transaction_date) {
      continue;
    }
    std::pair<QString, QDate> key{_normalize_transaction_currency(transaction.currency),
                                  *transaction.transaction_date};
    if (inputs.trade_date_rates.contains(key)) {
      continue;
    }
    const std::optional<double> rate =
        conversion_service.get_historical_rate(key.first, currency, key.second);
    inputs.trade_date_rates.insert(std::move(key), rate);
  }

  // The buckets give the symbols in order of first appearance and each one's trade currencies,
  // which decide the price currency of a quote that names none.
  for (const _PositionBucket& bucket : _build_position_buckets(transactions, currency, inputs)) {
    std::optional<PriceQuote> quote = _safe_get_latest_quote(market_data_provider, bucket.symbol);
    const std::optional<QString> price_currency = _resolve_price_currency(quote, bucket);
    if (_is_usable_quote(quote) && price_currency &&
        !inputs.latest_rates.contains(*price_currency)) {
      inputs.latest_rates.insert(*price_currency,
                                 conversion_service.get_latest_rate(*price_currency, currency));
    }
    inputs.quotes.insert(bucket.symbol, std::move(quote));
  }
  return inputs;
}

MarketInputs gather_exposure_inputs(const std::vector<Transaction>& transactions,
                                    const QString& reporting_currency,
                                    MarketDataProvider& market_data_provider,
                                    CurrencyConversionService& conversion_service) {
  MarketInputs inputs = gather_valuation_inputs(transactions, reporting_currency,
                                                market_data_provider, conversion_service);
  // The exposure reads fund data and sectors only for these positions, in this order.
  const std::vector<ReportingPositionSummary> positions =
      compute_reporting_positions(transactions, reporting_currency, inputs);
  for (const ReportingPositionSummary& position : positions) {
    if (!_has_positive_market_value(position)) {
      continue;
    }
    const QString asset_type = position.asset_type.trimmed();
    if (asset_type == QStringLiteral("ETF")) {
      inputs.lookthrough.insert(position.symbol,
                                market_data_provider.get_etf_lookthrough_data(position.symbol));
    } else if (asset_type == QStringLiteral("Stock")) {
      inputs.sectors.insert(position.symbol, market_data_provider.get_sector(position.symbol));
    }
  }
  return inputs;
}

std::vector<ReportingPositionSummary> value_reporting_positions(
    const std::vector<Transaction>& transactions, const QString& reporting_currency,
    MarketDataProvider& market_data_provider, CurrencyConversionService& conversion_service) {
  return compute_reporting_positions(
      transactions, reporting_currency,
      gather_valuation_inputs(transactions, reporting_currency, market_data_provider,
                              conversion_service));
}

DashboardSummary value_live_dashboard_summary(const std::vector<Transaction>& transactions,
                                              const QString& reporting_currency,
                                              MarketDataProvider& market_data_provider,
                                              CurrencyConversionService& conversion_service) {
  return compute_live_dashboard_summary(
      transactions, reporting_currency,
      gather_valuation_inputs(transactions, reporting_currency, market_data_provider,
                              conversion_service));
}

AllocationSummary value_allocation_summary(const std::vector<Transaction>& transactions,
                                           const QString& reporting_currency,
                                           const AssetTypeAmounts& target_allocations,
                                           MarketDataProvider& market_data_provider,
                                           CurrencyConversionService& conversion_service) {
  return compute_allocation_summary(
      transactions, reporting_currency, target_allocations,
      gather_valuation_inputs(transactions, reporting_currency, market_data_provider,
                              conversion_service));
}

PortfolioExposureSummary value_portfolio_exposure_summary(
    const std::vector<Transaction>& transactions, const QString& reporting_currency,
    MarketDataProvider& market_data_provider, CurrencyConversionService& conversion_service) {
  return compute_portfolio_exposure_summary(
      transactions, reporting_currency,
      gather_exposure_inputs(transactions, reporting_currency, market_data_provider,
                             conversion_service));
}

std::vector<ReportingPositionSummary> value_positions_with_latest_prices(
    const std::vector<PositionSummary>& positions, MarketDataProvider& market_data_provider,
    CurrencyConversionService& conversion_service) {
  const QString usd = QStringLiteral("USD");
  return enrich_positions_with_latest_prices(
      positions, gather_valuation_inputs(_positions_as_usd_transactions(positions), usd,
                                         market_data_provider, conversion_service));
}

}  // namespace tallyvane
