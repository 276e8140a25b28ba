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
#include "app/providers/daily_history_source.h"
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
//
// A code is three letters A-Z. The pairs of DIRECT_RATE_SYMBOLS (either way round) use their one
// symbol and nothing else. Any other pair tries "XXXYYY=X", then "YYYXXX=X" inverted, and when
// neither answers, the product of the two legs through USD, each leg tried the same way but never
// crossed again. A prefetch remembers what each symbol it tried gave, a failure included, until
// discard_prefetched(): the inverse and the cross then ask no symbol a second time in one
// valuation. A lookup outside a prefetch asks afresh, as the three pairs always do.
class YahooConversionService : public CurrencyConversionService {
 public:
  // Throws std::invalid_argument for a null client. A client without a cache folder is pointed at
  // `market_data_cache_dir` (made when missing) before its first request. With `daily_histories`,
  // a prefetch of trade-date rates asks it for each symbol's days from a week before the first
  // date to the last one, once, instead of a week's window per date; a date whose day is not over
  // yet at the exchange, or that nothing answered, is asked for its window as before.
  YahooConversionService(std::shared_ptr<YahooClient> client, const QString& market_data_cache_dir,
                         std::shared_ptr<DailyHistorySource> daily_histories = nullptr);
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

  // One rate between two different, normalised codes: the latest one when `on_date` is null.
  struct RateLookup {
    QString source;
    QString target;
    QDate on_date;
    bool operator==(const RateLookup&) const = default;
  };
  // Symbols already asked for in one prefetch call, with the history ranges asked for each.
  using FetchedSymbols = std::map<QString, std::vector<std::pair<QDate, QDate>>>;

  static std::optional<std::pair<QString, QString>> normalize_currencies(const QString& from_currency,
                                                                         const QString& to_currency);
  // The symbols one hop tries, in order: the one of DIRECT_RATE_SYMBOLS, else the direct and the inverse.
  static std::vector<ResolvedSymbol> hop_symbols(const QString& from_currency, const QString& to_currency);
  static std::optional<Decimal> finalize_rate(std::optional<double> price, bool inverted);

  std::optional<Decimal> lookup_rate(const QString& from_currency, const QString& to_currency, const QDate& on_date);
  std::optional<Decimal> hop_rate(const RateLookup& lookup);
  // The symbol's price for the lookup: what a prefetch remembered, else asked now.
  std::optional<double> symbol_price(const QString& symbol, const QDate& on_date);
  std::optional<double> remember_symbol_price(const QString& symbol, const QDate& on_date);

  void prefetch_rates(const std::vector<RateLookup>& lookups);
  // Fetches each hop's symbols a batch at a time, the next only for the hops still unanswered;
  // gives back the hops none of their symbols answered (never those of DIRECT_RATE_SYMBOLS).
  std::vector<RateLookup> prefetch_hops(const std::vector<RateLookup>& hops, FetchedSymbols& fetched);
  void fetch_batch(const std::vector<std::pair<QString, QDate>>& wanted, bool historical, FetchedSymbols& fetched);
  // Remembers the price of each (symbol, date) the daily histories answer; gives back the rest.
  std::vector<std::pair<QString, QDate>> remember_from_daily_histories(
      const std::vector<std::pair<QString, QDate>>& wanted);

  std::optional<double> fetch_latest_price(const QString& symbol);
  std::optional<double> fetch_historical_price(const QString& symbol, const QDate& on_date);

  std::shared_ptr<YahooClient> client_;
  std::shared_ptr<DailyHistorySource> daily_histories_;
  // By rate symbol, the days last asked of the daily histories and what came back; until discard_prefetched().
  std::map<QString, std::pair<DailyHistoryRequest, DailyHistoryOutcome>> daily_outcomes_;
  PrefetchedTickers prefetched_latest_;      // by rate symbol
  PrefetchedTickers prefetched_historical_;  // by rate symbol
  std::mutex remembered_mutex_;
  // By (symbol, date), the date null for the latest price; filled by a prefetch only.
  std::map<std::pair<QString, QDate>, std::optional<double>> remembered_prices_;
};

}  // namespace tallyvane
