#pragma once

#include <QDate>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/providers/currency_conversion_service.h"
#include "app/providers/yahoo_tickers.h"

namespace tallyvane {

class YahooClient;
class YahooTicker;
struct YahooPrefetch;

// Yahoo symbol whose price is the rate for (source, target); the reverse pairs use its inverse.
inline const std::map<std::pair<QString, QString>, QString> DIRECT_RATE_SYMBOLS = {
    {{QStringLiteral("EUR"), QStringLiteral("USD")}, QStringLiteral("EURUSD=X")},
    {{QStringLiteral("BTC"), QStringLiteral("USD")}, QStringLiteral("BTC-USD")},
    {{QStringLiteral("BTC"), QStringLiteral("EUR")}, QStringLiteral("BTC-EUR")},
};

// Exchange rates from Yahoo's rate symbols through the market-data client. Every failure of the
// client ends in an absent rate; nothing is thrown.
class YahooConversionService : public CurrencyConversionService {
 public:
  // Throws std::invalid_argument for a null client. A client without a cache folder is pointed at
  // `market_data_cache_dir` (made when missing) before its first request.
  YahooConversionService(std::shared_ptr<YahooClient> client, const QString& market_data_cache_dir);
  ~YahooConversionService() override;

  std::optional<Decimal> get_latest_rate(const QString& from_currency, const QString& to_currency) override;
  std::optional<Decimal> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                             const QDate& on_date) override;

  void prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs) override;
  void prefetch_historical_rates(const std::vector<std::tuple<QString, QString, QDate>>& lookups) override;
  void discard_prefetched() override;
  // Applies to this service's client.
  void set_bypass_quote_cache(bool bypass) override;
  // Applies to this service's client.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;

 private:
  struct ResolvedSymbol {
    QString symbol;
    bool inverted = false;
  };

  static std::optional<std::pair<QString, QString>> normalize_currencies(const QString& from_currency,
                                                                         const QString& to_currency);
  static std::optional<ResolvedSymbol> resolve_symbol(const QString& from_currency, const QString& to_currency);
  static std::optional<Decimal> finalize_rate(std::optional<double> price, bool inverted);
  // The common steps of both lookups; `fetch_price` reads the rate symbol's price.
  static std::optional<Decimal> lookup_rate(const QString& from_currency, const QString& to_currency,
                                            const std::function<std::optional<double>(const QString&)>& fetch_price);

  std::optional<double> fetch_latest_price(const QString& symbol);
  std::optional<double> fetch_historical_price(const QString& symbol, const QDate& on_date);

  std::shared_ptr<YahooClient> client_;
  PrefetchedTickers prefetched_latest_;      // by rate symbol
  PrefetchedTickers prefetched_historical_;  // by rate symbol
};

}  // namespace tallyvane
