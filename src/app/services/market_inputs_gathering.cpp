#include "app/services/market_inputs_gathering.h"

#include "app/config/logging.h"
#include "app/providers/market_data_guard.h"
#include "app/providers/market_data_provider.h"
#include "app/providers/currency_conversion_service.h"

#include <QSet>

#include <algorithm>
#include <exception>
#include <future>
#include <tuple>
#include <utility>
#include <vector>

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.market_inputs_gathering");
  return instance;
}

}  // namespace

std::optional<PriceQuote> safe_get_latest_quote(MarketDataProvider& market_data_provider, const QString& symbol) {
  return guarded([&]() -> std::optional<PriceQuote> { return market_data_provider.get_latest_price(symbol); },
                 [&](const MarketDataFault& fault) {
                   log_market_data_fault(*logger(), spdlog::level::warn,
                                         fmt::format("Latest price lookup failed for {}", symbol.toStdString()), fault);
                   return std::nullopt;
                 });
}

namespace {

// Drops what a batch fetched ahead once the gathering is over, however it ends.
class PrefetchScope {
 public:
  PrefetchScope(MarketDataProvider& provider, CurrencyConversionService& conversion)
      : provider_(provider), conversion_(conversion) {}
  ~PrefetchScope() {
    try {
      provider_.discard_prefetched();
      conversion_.discard_prefetched();
    } catch (...) {
      // Nothing to report: the next batch replaces what is left.
    }
  }
  PrefetchScope(const PrefetchScope&) = delete;
  PrefetchScope& operator=(const PrefetchScope&) = delete;

 private:
  MarketDataProvider& provider_;
  CurrencyConversionService& conversion_;
};

// Holds the provider and the conversion service to one end time while a gathering runs.
class LoadDeadline {
 public:
  LoadDeadline(MarketDataProvider& provider, CurrencyConversionService& conversion,
               std::chrono::milliseconds time_limit)
      : provider_(provider),
        conversion_(conversion),
        time_limit_(time_limit),
        end_(std::chrono::steady_clock::now() + time_limit) {
    provider_.set_deadline(end_);
    conversion_.set_deadline(end_);
  }
  ~LoadDeadline() {
    try {
      if (std::chrono::steady_clock::now() >= end_) {
        logger()->warn("Market data took longer than {} ms; what had not arrived counts as unavailable",
                       time_limit_.count());
      }
      provider_.set_deadline(std::nullopt);
      conversion_.set_deadline(std::nullopt);
    } catch (...) {
      // Nothing to report: the next gathering sets its own end time.
    }
  }
  LoadDeadline(const LoadDeadline&) = delete;
  LoadDeadline& operator=(const LoadDeadline&) = delete;

 private:
  MarketDataProvider& provider_;
  CurrencyConversionService& conversion_;
  std::chrono::milliseconds time_limit_;
  std::chrono::steady_clock::time_point end_;
};

MarketInputs gather_valuation_within_deadline(const std::vector<Transaction>& transactions,
                                              const QString& reporting_currency,
                                              MarketDataProvider& market_data_provider,
                                              CurrencyConversionService& conversion_service) {
  MarketInputs inputs;
  const QString currency = normalize_reporting_currency(reporting_currency);
  inputs.reporting_currency = currency;
  const PrefetchScope scope(market_data_provider, conversion_service);

  // Undated trades are never converted, so they need no rate.
  std::vector<std::pair<QString, QDate>> rate_keys;
  QSet<std::pair<QString, QDate>> seen_keys;
  for (const Transaction& transaction : transactions) {
    // Rows the valuation leaves out need nothing from the market.
    if (!transaction.transaction_date || !is_valuable(transaction)) {
      continue;
    }
    std::pair<QString, QDate> key{normalize_transaction_currency(transaction.currency), *transaction.transaction_date};
    if (!seen_keys.contains(key)) {
      seen_keys.insert(key);
      rate_keys.push_back(std::move(key));
    }
  }
  // The buckets give the symbols in order of first appearance and each one's trade currencies,
  // which decide the price currency of a quote that names none.
  const std::vector<PositionBucket> buckets = build_position_buckets(transactions, currency, inputs);

  // Everything the first two steps read goes out at once: the trade-date rates on a second
  // thread (the conversion service has a client of its own), the quotes on this one.
  {
    std::vector<std::tuple<QString, QString, QDate>> dated;
    dated.reserve(rate_keys.size());
    for (const auto& [from_currency, on_date] : rate_keys) {
      dated.emplace_back(from_currency, currency, on_date);
    }
    std::vector<QString> symbols;
    symbols.reserve(buckets.size());
    for (const PositionBucket& bucket : buckets) {
      symbols.push_back(bucket.symbol);
    }
    auto rates_ahead = std::async(
        std::launch::async, [&conversion_service, &dated] { conversion_service.prefetch_historical_rates(dated); });
    try {
      market_data_provider.prefetch_latest_prices(symbols);
    } catch (...) {
      rates_ahead.wait();
      throw;
    }
    rates_ahead.get();
  }

  for (const auto& key : rate_keys) {
    const std::optional<double> rate = conversion_service.get_historical_rate(key.first, currency, key.second);
    inputs.trade_date_rates.insert(key, rate);
  }

  // Quotes first, then the latest rates their price currencies need, in order of first need.
  std::vector<std::pair<const PositionBucket*, std::optional<PriceQuote>>> quoted;
  quoted.reserve(buckets.size());
  for (const PositionBucket& bucket : buckets) {
    quoted.emplace_back(&bucket, safe_get_latest_quote(market_data_provider, bucket.symbol));
  }
  std::vector<QString> rate_currencies;
  for (const auto& [bucket, quote] : quoted) {
    const std::optional<QString> price_currency = resolve_price_currency(quote, *bucket);
    if (is_usable_quote(quote) && price_currency &&
        std::find(rate_currencies.begin(), rate_currencies.end(), *price_currency) == rate_currencies.end()) {
      rate_currencies.push_back(*price_currency);
    }
  }
  std::vector<std::pair<QString, QString>> rate_pairs;
  for (const QString& price_currency : rate_currencies) {
    rate_pairs.emplace_back(price_currency, currency);
  }
  conversion_service.prefetch_latest_rates(rate_pairs);
  for (const QString& price_currency : rate_currencies) {
    inputs.latest_rates.insert(price_currency, conversion_service.get_latest_rate(price_currency, currency));
  }
  for (auto& [bucket, quote] : quoted) {
    inputs.quotes.insert(bucket->symbol, std::move(quote));
  }
  return inputs;
}

}  // namespace

MarketInputs gather_valuation_inputs(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                     MarketDataProvider& market_data_provider,
                                     CurrencyConversionService& conversion_service,
                                     std::chrono::milliseconds time_limit) {
  const LoadDeadline deadline(market_data_provider, conversion_service, time_limit);
  return gather_valuation_within_deadline(transactions, reporting_currency, market_data_provider, conversion_service);
}

MarketInputs gather_exposure_inputs(const std::vector<Transaction>& transactions, const QString& reporting_currency,
                                    MarketDataProvider& market_data_provider,
                                    CurrencyConversionService& conversion_service,
                                    std::chrono::milliseconds time_limit) {
  const LoadDeadline deadline(market_data_provider, conversion_service, time_limit);
  MarketInputs inputs =
      gather_valuation_within_deadline(transactions, reporting_currency, market_data_provider, conversion_service);
  // The exposure reads fund data and sectors only for these positions, in this order.
  const std::vector<ReportingPositionSummary> positions =
      compute_reporting_positions(transactions, reporting_currency, inputs);
  std::vector<const ReportingPositionSummary*> funds;
  std::vector<const ReportingPositionSummary*> stocks;
  for (const ReportingPositionSummary& position : positions) {
    if (!has_positive_market_value(position)) {
      continue;
    }
    const QString asset_type = position.asset_type.trimmed();
    if (asset_type == QStringLiteral("ETF")) {
      funds.push_back(&position);
    } else if (asset_type == QStringLiteral("Stock")) {
      stocks.push_back(&position);
    }
  }
  const PrefetchScope scope(market_data_provider, conversion_service);
  std::vector<QString> fund_symbols;
  for (const auto* position : funds) {
    fund_symbols.push_back(position->symbol);
  }
  std::vector<QString> stock_symbols;
  for (const auto* position : stocks) {
    stock_symbols.push_back(position->symbol);
  }
  market_data_provider.prefetch_etf_lookthrough_data(fund_symbols);
  market_data_provider.prefetch_sectors(stock_symbols);
  for (const ReportingPositionSummary& position : positions) {
    if (!has_positive_market_value(position)) {
      continue;
    }
    const QString asset_type = position.asset_type.trimmed();
    if (asset_type == QStringLiteral("ETF")) {
      inputs.lookthrough.insert(position.symbol, market_data_provider.get_etf_lookthrough_data(position.symbol));
    } else if (asset_type == QStringLiteral("Stock")) {
      inputs.sectors.insert(position.symbol, market_data_provider.get_sector(position.symbol));
    }
  }
  return inputs;
}

std::vector<ReportingPositionSummary> value_reporting_positions(const std::vector<Transaction>& transactions,
                                                                const QString& reporting_currency,
                                                                MarketDataProvider& market_data_provider,
                                                                CurrencyConversionService& conversion_service) {
  return compute_reporting_positions(
      transactions, reporting_currency,
      gather_valuation_inputs(transactions, reporting_currency, market_data_provider, conversion_service));
}

DashboardSummary value_live_dashboard_summary(const std::vector<Transaction>& transactions,
                                              const QString& reporting_currency,
                                              MarketDataProvider& market_data_provider,
                                              CurrencyConversionService& conversion_service) {
  return compute_live_dashboard_summary(
      transactions, reporting_currency,
      gather_valuation_inputs(transactions, reporting_currency, market_data_provider, conversion_service));
}

AllocationSummary value_allocation_summary(const std::vector<Transaction>& transactions,
                                           const QString& reporting_currency,
                                           const AssetTypeAmounts& target_allocations,
                                           MarketDataProvider& market_data_provider,
                                           CurrencyConversionService& conversion_service) {
  return compute_allocation_summary(
      transactions, reporting_currency, target_allocations,
      gather_valuation_inputs(transactions, reporting_currency, market_data_provider, conversion_service));
}

PortfolioExposureSummary value_portfolio_exposure_summary(const std::vector<Transaction>& transactions,
                                                          const QString& reporting_currency,
                                                          MarketDataProvider& market_data_provider,
                                                          CurrencyConversionService& conversion_service) {
  return compute_portfolio_exposure_summary(
      transactions, reporting_currency,
      gather_exposure_inputs(transactions, reporting_currency, market_data_provider, conversion_service));
}

std::vector<ReportingPositionSummary> value_positions_with_latest_prices(
    const std::vector<PositionSummary>& positions, MarketDataProvider& market_data_provider,
    CurrencyConversionService& conversion_service) {
  const QString usd = QStringLiteral("USD");
  return enrich_positions_with_latest_prices(
      positions,
      gather_valuation_inputs(positions_as_usd_transactions(positions), usd, market_data_provider, conversion_service));
}

}  // namespace tallyvane
