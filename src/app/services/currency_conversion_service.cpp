/*
 * Answers exchange-rate lookups by turning a currency pair into one Yahoo rate symbol, reading
 * that symbol's price and inverting it when the pair runs the other way. The latest and the dated
 * lookup share lookup_rate and differ only in the price reader they pass in. The prefetch methods
 * resolve pairs the same way and park the fetched tickers in two memos, one per kind of lookup,
 * which open_ticker consults before it opens a new handle. The memos are guarded by
 * prefetched_mutex_ and stay filled until discard_prefetched. Faults of the market-data calls are
 * logged and end as an absent rate.
 */
#include "app/services/currency_conversion_service.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "app/config/logging.h"
#include "app/platform/yahoo_client.h"
#include "app/providers/market_data_guard.h"
#include "app/providers/yahoo_price_chain.h"
#include "app/providers/yahoo_values.h"
#include "app/utils/constants.h"

namespace tallyvane {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = get_logger("app.services.currency_conversion_service");
  return instance;
}

// Days before a trade date searched for the last close on or before it.
constexpr int HISTORICAL_WINDOW_DAYS = 7;

}  // namespace

CurrencyConversionService::CurrencyConversionService(std::shared_ptr<YahooClient> client)
    : client_(std::move(client)) {}

CurrencyConversionService::~CurrencyConversionService() = default;

// The checks run from cheap to costly, and `fetch_price` is called only once a symbol is known.
// Equality is tested after normalizing, so " usd" and "USD" give 1.0 without a request, while two
// equal codes outside SUPPORTED_CURRENCIES give no rate.
std::optional<double> CurrencyConversionService::lookup_rate(
    const QString& from_currency, const QString& to_currency,
    const std::function<std::optional<double>(const QString&)>& fetch_price) {
  const auto currencies = normalize_currencies(from_currency, to_currency);
  if (!currencies) {
    return std::nullopt;
  }
  const auto& [source, target] = *currencies;
  if (source == target) {
    return 1.0;
  }
  const auto resolved = resolve_symbol(source, target);
  if (!resolved) {
    return std::nullopt;
  }
  return finalize_rate(fetch_price(resolved->symbol), resolved->inverted);
}

std::optional<double> CurrencyConversionService::get_latest_rate(const QString& from_currency,
                                                                 const QString& to_currency) {
  return lookup_rate(from_currency, to_currency, [this](const QString& symbol) { return fetch_latest_price(symbol); });
}

std::optional<double> CurrencyConversionService::get_historical_rate(const QString& from_currency,
                                                                     const QString& to_currency, const QDate& on_date) {
  // Capturing on_date by reference is fine because lookup_rate calls the function before it
  // returns and does not keep it.
  return lookup_rate(from_currency, to_currency,
                     [this, &on_date](const QString& symbol) { return fetch_historical_price(symbol, on_date); });
}

void CurrencyConversionService::prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) {
  std::vector<YahooPrefetch> wanted;
  for (const auto& [from_currency, to_currency] : pairs) {
    const auto currencies = normalize_currencies(from_currency, to_currency);
    // Equal codes are left out because their lookup answers 1.0 without reading a symbol.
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
  // Both directions of a pair resolve to the same symbol, so `wanted` may name it twice; the memo
  // keeps one handle per symbol, the last one stored.
  prefetch(std::move(wanted), prefetched_latest_);
}

void CurrencyConversionService::prefetch_historical_rates(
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
    // Dates of one symbol are gathered in a single entry, since the memo holds one ticker per
    // symbol and that ticker has to answer for each of the dates. EUR to USD and USD to EUR on two
    // days become one EURUSD=X entry with two ranges.
    auto entry = std::find_if(wanted.begin(), wanted.end(),
                              [&resolved](const YahooPrefetch& item) { return item.symbol == resolved->symbol; });
    if (entry == wanted.end()) {
      wanted.push_back(YahooPrefetch{});
      entry = wanted.end() - 1;
      entry->symbol = resolved->symbol;
    }
    // The same range that fetch_historical_price asks for: with the 10th as the trade date, from
    // the 3rd to the 11th. This constant and the default of fallback_window_days in the header
    // must stay equal, or the lookups ask for a range that was not fetched ahead.
    entry->history_ranges.emplace_back(on_date.addDays(-HISTORICAL_WINDOW_DAYS), on_date.addDays(1));
  }
  prefetch(std::move(wanted), prefetched_historical_);
}

void CurrencyConversionService::prefetch(std::vector<YahooPrefetch> wanted,
                                         std::map<QString, std::shared_ptr<YahooTicker>>& memo) {
  // Only a service with a client of its own: a wrapper or a scripted service asks nothing here.
  if (wanted.empty() || !client_) {
    return;
  }
  guarded(
      [&] {
        configure_cache_location();
        std::vector<std::unique_ptr<YahooTicker>> tickers = client_->prefetch(wanted);
        // Locked only after the batch has come back, so lookups on other threads do not wait for
        // the network.
        std::lock_guard lock(prefetched_mutex_);
        // Tickers are matched to the requests by position; the second bound covers a shorter
        // answer. A missing ticker leaves the memo as it was, and that symbol's lookup opens its
        // own handle.
        for (std::size_t i = 0; i < wanted.size() && i < tickers.size(); ++i) {
          if (tickers[i]) {
            memo[wanted[i].symbol] = std::shared_ptr<YahooTicker>(std::move(tickers[i]));
          }
        }
      },
      [](const MarketDataFault& fault) {
        // Each lookup meets the same trouble on its own and reports it there.
        log_market_data_fault(*logger(), spdlog::level::debug, "Exchange rate prefetch failed", fault);
      });
}

void CurrencyConversionService::discard_prefetched() {
  std::lock_guard lock(prefetched_mutex_);
  prefetched_latest_.clear();
  prefetched_historical_.clear();
}

void CurrencyConversionService::set_bypass_quote_cache(bool bypass) {
  if (client_) {
    client_->set_bypass_quote_cache(bypass);
  }
}

// The memo decides which prefetched data may answer: a ticker fetched for latest prices is not
// found by a dated lookup, nor the reverse. The lock covers just the memo search and the lending,
// and is released before a new handle is opened.
std::unique_ptr<YahooTicker> CurrencyConversionService::open_ticker(
    const QString& symbol, std::map<QString, std::shared_ptr<YahooTicker>>& memo) {
  configure_cache_location();
  {
    std::lock_guard lock(prefetched_mutex_);
    if (const auto found = memo.find(symbol); found != memo.end()) {
      return lend_ticker(found->second);
    }
  }
  return open_yahoo_ticker(client(), symbol);
}

std::optional<std::pair<QString, QString>> CurrencyConversionService::normalize_currencies(const QString& from_currency,
                                                                                           const QString& to_currency) {
  QString source = from_currency.trimmed().toUpper();
  QString target = to_currency.trimmed().toUpper();
  // Both codes must be supported; one unknown code is enough to give no pair, and thus no rate and
  // no request.
  if (!SUPPORTED_CURRENCIES.contains(source) || !SUPPORTED_CURRENCIES.contains(target)) {
    return std::nullopt;
  }
  return std::make_pair(std::move(source), std::move(target));
}

// The direct entry is tried before the reversed one. EUR to USD finds EURUSD=X as it stands; USD
// to EUR finds the same symbol with `inverted` set.
std::optional<CurrencyConversionService::ResolvedSymbol> CurrencyConversionService::resolve_symbol(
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

std::optional<double> CurrencyConversionService::finalize_rate(std::optional<double> price, bool inverted) {
  // A rate symbol's price is a market price like any other: none at all when no market could quote it.
  price = yahoo_plausible_price(price);
  if (!price) {
    return std::nullopt;
  }
  // With EURUSD=X at 1.25, EUR to USD is 1.25 and USD to EUR is 1 / 1.25 = 0.8.
  return inverted ? 1.0 / *price : *price;
}

// May create the client on first use; deadline_ is passed along so that a client made late still
// gets a limit set earlier.
YahooClient& CurrencyConversionService::client() { return ensure_yahoo_client(client_, deadline_); }

void CurrencyConversionService::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
  set_yahoo_deadline(client_, deadline_, deadline);
}

void CurrencyConversionService::configure_cache_location() { configure_cache_location_once(client()); }

std::unique_ptr<YahooTicker> CurrencyConversionService::open_ticker(const QString& symbol) {
  configure_cache_location();
  return open_yahoo_ticker(client(), symbol);
}

std::optional<double> CurrencyConversionService::fetch_latest_price(const QString& symbol) {
  // A fault anywhere in here, opening the ticker included, becomes a warning and an absent price,
  // so the caller can't tell a failed request from a symbol without a price.
  return guarded(
      [&] {
        auto ticker = open_ticker(symbol, prefetched_latest_);
        return run_price_chain(*ticker, symbol, rate_price_chain(), *logger()).price;
      },
      [&](const MarketDataFault& fault) {
        log_market_data_fault(*logger(), spdlog::level::warn,
                              fmt::format("Latest price of rate symbol {} failed", symbol.toStdString()), fault);
        return std::nullopt;
      });
}

// Searches the days up to on_date for the newest usable close. For EURUSD=X on a Sunday the 10th,
// the rows of the 3rd onwards are read and Friday the 8th answers if it is the last one with a
// value.
std::optional<double> CurrencyConversionService::fetch_historical_price(const QString& symbol, const QDate& on_date,
                                                                        int fallback_window_days) {
  return guarded(
      [&]() -> std::optional<double> {
        if (!on_date.isValid()) {
          return std::nullopt;
        }
        auto ticker = open_ticker(symbol, prefetched_historical_);
        const HistoryTable table = ticker->history(on_date.addDays(-fallback_window_days), on_date.addDays(1));
        // The columns are tried in order over the whole window: an older row of the first column
        // wins over a newer row that has a value only in the second.
        for (const HistoryColumn column : history_price_columns(table)) {
          // Latest row first: a weekend or holiday takes the last trading day before it.
          for (auto row = table.rows.rbegin(); row != table.rows.rend(); ++row) {
            // Rows without a finite value are passed over, so a gap on the trade date falls back
            // to the day before it.
            const std::optional<double> value = yahoo_finite((*row).*column);
            if (!value) {
              continue;
            }
            const std::optional<QDate> row_date = to_date(QVariant(row->date));
            if (!row_date) {
              continue;
            }
            // The requested range reaches one day past on_date, so a later row can be in the
            // table; it must not supply the rate.
            if (*row_date <= on_date) {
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

// Reduces a row's date, whatever type it is held in, to a calendar day. Values that are null, of
// an unsuitable type or not a real date give nothing, and the caller skips that row.
std::optional<QDate> CurrencyConversionService::to_date(const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    return std::nullopt;
  }
  QDate date;
  switch (value.typeId()) {
    case QMetaType::QDateTime:
      // The stamp's own calendar date, as the client dated the row.
      date = value.toDateTime().date();
      break;
    case QMetaType::QDate:
      date = value.toDate();
      break;
    case QMetaType::QString:
      // Ten characters are the length of yyyy-MM-dd, so a time after the date is cut off before
      // parsing.
      date = QDate::fromString(value.toString().trimmed().left(10), Qt::ISODate);
      break;
    default:
      if (value.canConvert<QDate>()) {
        date = value.toDate();
      }
      break;
  }
  if (!date.isValid()) {
    return std::nullopt;
  }
  return date;
}

}  // namespace tallyvane
