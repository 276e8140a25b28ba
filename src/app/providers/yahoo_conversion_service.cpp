#include "app/providers/yahoo_conversion_service.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "app/config/logging.h"
#include "app/platform/yahoo_client.h"
#include "app/providers/market_data_guard.h"
#include "app/providers/yahoo_price_chain.h"
#include "app/providers/yahoo_history.h"
#include "app/providers/yahoo_values.h"
#include "app/utils/constants.h"
#include "app/utils/market_codes.h"

namespace tallyvane {

namespace {

// The name the log has always shown for exchange rates.
std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.currency_conversion_service");
  return instance;
}

// The days searched for the last close on or before a trade date: the week before it. The prefetch
// asks for exactly this range, so that the lookup finds its answer in the batch.
std::pair<QDate, QDate> history_window(const QDate& on_date) { return {on_date.addDays(-7), on_date.addDays(1)}; }

}  // namespace

YahooConversionService::YahooConversionService(std::shared_ptr<YahooClient> client,
                                               const QString& market_data_cache_dir)
    : client_(std::move(client)),
      prefetched_latest_(market_data_cache_dir),
      prefetched_historical_(market_data_cache_dir) {
  if (!client_) {
    throw std::invalid_argument("The exchange-rate service needs a market data client.");
  }
}

YahooConversionService::~YahooConversionService() = default;

std::optional<Decimal> YahooConversionService::lookup_rate(
    const QString& from_currency, const QString& to_currency,
    const std::function<std::optional<double>(const QString&)>& fetch_price) {
  const auto currencies = normalize_currencies(from_currency, to_currency);
  if (!currencies) {
    return std::nullopt;
  }
  const auto& [source, target] = *currencies;
  if (source == target) {
    return Decimal::from_double(1.0);
  }
  const auto resolved = resolve_symbol(source, target);
  if (!resolved) {
    return std::nullopt;
  }
  return finalize_rate(fetch_price(resolved->symbol), resolved->inverted);
}

std::optional<Decimal> YahooConversionService::get_latest_rate(const QString& from_currency,
                                                               const QString& to_currency) {
  return lookup_rate(from_currency, to_currency, [this](const QString& symbol) { return fetch_latest_price(symbol); });
}

std::optional<Decimal> YahooConversionService::get_historical_rate(const QString& from_currency,
                                                                   const QString& to_currency, const QDate& on_date) {
  return lookup_rate(from_currency, to_currency,
                     [this, &on_date](const QString& symbol) { return fetch_historical_price(symbol, on_date); });
}

void YahooConversionService::prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) {
  std::vector<YahooPrefetch> wanted;
  for (const auto& [from_currency, to_currency] : pairs) {
    const auto currencies = normalize_currencies(from_currency, to_currency);
    const auto resolved = currencies && currencies->first != currencies->second
                              ? resolve_symbol(currencies->first, currencies->second)
                              : std::nullopt;
    if (!resolved) {
      continue;
    }
    // The quick quote usually answers; the information is asked only when it does not.
    YahooPrefetch entry;
    entry.symbol = resolved->symbol;
    entry.quick_quote = true;
    wanted.push_back(std::move(entry));
  }
  prefetched_latest_.fetch(*client_, wanted, *logger(), "Exchange rate prefetch failed");
}

void YahooConversionService::prefetch_historical_rates(
    const std::vector<std::tuple<QString, QString, QDate>>& lookups) {
  std::vector<YahooPrefetch> wanted;
  for (const auto& [from_currency, to_currency, on_date] : lookups) {
    const auto currencies = normalize_currencies(from_currency, to_currency);
    const auto resolved = currencies && currencies->first != currencies->second
                              ? resolve_symbol(currencies->first, currencies->second)
                              : std::nullopt;
    if (!resolved || !on_date.isValid()) {
      continue;
    }
    auto entry = std::find_if(wanted.begin(), wanted.end(),
                              [&resolved](const YahooPrefetch& item) { return item.symbol == resolved->symbol; });
    if (entry == wanted.end()) {
      wanted.push_back(YahooPrefetch{});
      entry = wanted.end() - 1;
      entry->symbol = resolved->symbol;
    }
    const auto [start, end] = history_window(on_date);
    entry->history_ranges.emplace_back(start, end);
  }
  prefetched_historical_.fetch(*client_, wanted, *logger(), "Exchange rate prefetch failed");
}

void YahooConversionService::discard_prefetched() {
  prefetched_latest_.clear();
  prefetched_historical_.clear();
}

void YahooConversionService::set_bypass_quote_cache(bool bypass) { client_->set_bypass_quote_cache(bypass); }

std::optional<std::pair<QString, QString>> YahooConversionService::normalize_currencies(const QString& from_currency,
                                                                                        const QString& to_currency) {
  QString source = normalize_currency_code(from_currency);
  QString target = normalize_currency_code(to_currency);
  if (!SUPPORTED_CURRENCIES.contains(source) || !SUPPORTED_CURRENCIES.contains(target)) {
    return std::nullopt;
  }
  return std::make_pair(std::move(source), std::move(target));
}

std::optional<YahooConversionService::ResolvedSymbol> YahooConversionService::resolve_symbol(
    const QString& from_currency, const QString& to_currency) {
  if (const auto direct = DIRECT_RATE_SYMBOLS.find({from_currency, to_currency}); direct != DIRECT_RATE_SYMBOLS.end()) {
    return ResolvedSymbol{direct->second, false};
  }
  if (const auto reverse = DIRECT_RATE_SYMBOLS.find({to_currency, from_currency});
      reverse != DIRECT_RATE_SYMBOLS.end()) {
    return ResolvedSymbol{reverse->second, true};
  }
  // Rates are never crossed through a third currency.
  return std::nullopt;
}

std::optional<Decimal> YahooConversionService::finalize_rate(std::optional<double> price, bool inverted) {
  // A rate symbol's price is a market price like any other: none at all when no market could quote it.
  price = yahoo_plausible_price(price);
  if (!price) {
    return std::nullopt;
  }
  // Inverted in double as the reply gives it, then handed on as a Decimal.
  return Decimal::from_double(inverted ? 1.0 / *price : *price);
}

void YahooConversionService::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  client_->set_deadline(deadline);
}

std::optional<double> YahooConversionService::fetch_latest_price(const QString& symbol) {
  return guarded(
      [&] {
        auto ticker = prefetched_latest_.open(*client_, symbol);
        return run_price_chain(*ticker, symbol, rate_price_chain(), *logger()).price;
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Latest price of rate symbol {} failed", symbol.toStdString()), fault);
        return std::nullopt;
      });
}

std::optional<double> YahooConversionService::fetch_historical_price(const QString& symbol, const QDate& on_date) {
  return guarded(
      [&]() -> std::optional<double> {
        if (!on_date.isValid()) {
          return std::nullopt;
        }
        auto ticker = prefetched_historical_.open(*client_, symbol);
        const auto [start, end] = history_window(on_date);
        const HistoryTable table = ticker->history(start, end);
        for (const HistoryColumn column : history_price_columns(table)) {
          // Latest row first: a weekend or holiday takes the last trading day before it.
          for (auto row = table.rows.rbegin(); row != table.rows.rend(); ++row) {
            const std::optional<double> value = yahoo_finite((*row).*column);
            if (!value) {
              continue;
            }
            if (row->date.isValid() && row->date <= on_date) {
              return value;
            }
          }
        }
        return std::nullopt;
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Historical price of rate symbol {} on {} failed", symbol.toStdString(),
                                          on_date.toString(Qt::ISODate).toStdString()),
                              fault);
        return std::nullopt;
      });
}

}  // namespace tallyvane
