#pragma once

#include <QDate>
#include <QString>
#include <chrono>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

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

// Exchange rates between USD, EUR and BTC from Yahoo's rate symbols. A rate is units of the
// target currency per unit of the source currency. Absent when unknown; 1.0 for equal codes.
// The lookups are virtual so analytics tests can script rates. Wrappers derive from
// ForwardingConversionService, which forwards every virtual: a new one is forwarded there too.
class CurrencyConversionService {
 public:
  // Uses the given client, or the production Yahoo client when none is given.
  explicit CurrencyConversionService(std::shared_ptr<YahooClient> client = nullptr);
  virtual ~CurrencyConversionService();

  virtual std::optional<double> get_latest_rate(const QString& from_currency, const QString& to_currency);
  virtual std::optional<double> get_historical_rate(const QString& from_currency, const QString& to_currency,
                                                    const QDate& on_date);

  // Batches: fetch ahead, all at once, what these lookups will read (pairs as (from, to); dated
  // lookups as (from, to, date)). The lookups on this service then answer from what came back,
  // failures included, until discard_prefetched(). A service without a client of its own (a
  // wrapper or a scripted one) fetches nothing ahead.
  virtual void prefetch_latest_rates(const std::vector<std::pair<QString, QString>>& pairs);
  virtual void prefetch_historical_rates(const std::vector<std::tuple<QString, QString, QDate>>& lookups);
  virtual void discard_prefetched();

  // While set, latest rates are asked afresh instead of from the market-data cache (see
  // MarketDataProvider::set_bypass_quote_cache). Applies to this service's client.
  virtual void set_bypass_quote_cache(bool bypass);

  // While set, no market-data request of this service starts after this moment or runs past it
  // (see YahooClient::set_deadline). Applies to this service's client, also to one made later.
  virtual void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);

 protected:
  std::shared_ptr<YahooClient> client_;

 private:
  struct ResolvedSymbol {
    QString symbol;
    bool inverted = false;
  };

  static std::optional<std::pair<QString, QString>> normalize_currencies(const QString& from_currency,
                                                                         const QString& to_currency);
  static std::optional<ResolvedSymbol> resolve_symbol(const QString& from_currency, const QString& to_currency);
  static std::optional<double> finalize_rate(std::optional<double> price, bool inverted);
  // The common steps of both lookups; `fetch_price` reads the rate symbol's price.
  static std::optional<double> lookup_rate(const QString& from_currency, const QString& to_currency,
                                           const std::function<std::optional<double>(const QString&)>& fetch_price);
  YahooClient& client();
  void configure_cache_location();

  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::unique_ptr<YahooTicker> open_ticker(const QString& symbol);
  // A prefetched handle for the symbol from `memo`, else a new one.
  std::unique_ptr<YahooTicker> open_ticker(const QString& symbol,
                                           std::map<QString, std::shared_ptr<YahooTicker>>& memo);
  void prefetch(std::vector<YahooPrefetch> wanted, std::map<QString, std::shared_ptr<YahooTicker>>& memo);
  std::optional<double> fetch_latest_price(const QString& symbol);
  std::optional<double> fetch_historical_price(const QString& symbol, const QDate& on_date,
                                               int fallback_window_days = 7);
  static std::optional<QDate> to_date(const QVariant& value);

  std::mutex prefetched_mutex_;
  std::map<QString, std::shared_ptr<YahooTicker>> prefetched_latest_;      // by rate symbol
  std::map<QString, std::shared_ptr<YahooTicker>> prefetched_historical_;  // by rate symbol
};

}  // namespace tallyvane
